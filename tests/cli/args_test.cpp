// Argument conversion and output naming.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "support.h"

namespace zumarok {
namespace {

// Feeds tables of texts to the command line's conversion functions and compares each result with
// the one written beside it: sizes to byte counts, hex digits to 32-bit values, input names to
// output names, and whole argument lists to an Options value or an error text. The rows depend on
// no state from earlier rows, so they can be added or moved freely. Numbers outside a usable range
// are still expected to convert; only text that is no number of the accepted form is refused. The
// last test measures the printed help, using the separately printed usage to find where its own
// lines begin.
TEST(Arguments, SizeFollowsTheKRuleOrItsLetter) {
    // An empty optional, which compares unequal to any number. That keeps "0", which converts to 0
    // bytes, apart from "", which has no value at all.
    const std::optional<std::int64_t> REFUSED;
    // A number without a letter counts in K up to 512 and in bytes from 513 on: "512" gives 512 *
    // 1024 = 524288, while "513" gives 513. A letter K or M in either case overrides that, so
    // "513K" gives 525312. Blanks and a sign may lead ("-1" gives -1024), but nothing may follow
    // the number or its letter, not even a space. "1048561" converts although it is one above
    // 0xFFFF0, so a caller has to check the range itself.
    const struct {
        const char* text;
        std::optional<std::int64_t> bytes;
    } cases[] = {
        {"0", 0},
        {"1", 1024},
        {"64", 65536},
        {"512", 524288},
        {"513", 513},
        {"1024", 1024},
        {"1048560", 0xFFFF0},
        {"1048561", 0xFFFF1},
        {" \t+32", 32768},
        {"-1", -1024},
        {"12K", 12288},
        {"0K", 0},
        {"1024K", 1048576},  // K counts in K whatever the number
        {"1024k", 1048576},
        {"513K", 525312},
        {"1M", 1048576},
        {"64m", 67108864},
        {"+2K", 2048},
        {"", REFUSED},
        {"abc", REFUSED},
        {"8192x", REFUSED},
        {"- 5", REFUSED},
        {"3.5", REFUSED},
        {"8000h", REFUSED},
        {"0x8000", REFUSED},
        {"x", REFUSED},
        {"K", REFUSED},
        {"32 ", REFUSED},
        {"32KK", REFUSED},
        {"32KB", REFUSED},
        {"+", REFUSED},
    };
    // The quotes in the message make an empty text or a leading blank visible when a row fails.
    for (const auto& c : cases) EXPECT_EQ(parse_size_argument(c.text), c.bytes) << "'" << c.text << "'";
}

// Only the side of the limits on which the result falls is fixed, not the exact value, so the
// conversion may clamp a huge number as it likes. Returning a small number that a caller would
// take for a usable size is what must not happen.
TEST(Arguments, SizeBeyondThirtyTwoBitsDoesNotWrap) {
    // 4294967297 would wrap to 1 and 4295491584 to a valid 0x80000 bytes.
    for (const char* text : {"4294967297", "4295491584", "99999999999999999999999999", "-4294967296", "4194304K",
                             "4096M", "99999999999999999999M"}) {
        // value() throws on an empty optional, and the test then fails. These texts must therefore
        // convert to some number and not be refused as malformed.
        const std::int64_t bytes = parse_size_argument(text).value();
        // 0xFFFF0 is 1048560. Text such as "-4294967296" may come out at or below 0, the long ones
        // above the upper limit.
        EXPECT_TRUE(bytes < 1 || bytes > 0xFFFF0) << text << " gives " << bytes;
    }
}

// Empty text means 0 here, unlike in the size conversion. The limit is on digits and not on the
// value: "00000001" with eight digits gives 1, but "000000000" with nine is refused although it is
// only zero. No prefix, sign or blank is accepted.
TEST(Arguments, HexArgumentsGoodAndRefused) {
    const struct {
        const char* text;
        // The eight digits fill all 32 bits of a signed number, so values from 80000000 on are
        // expected as negative ones: FFFFFFFF is -1.
        std::optional<std::int32_t> value;
    } cases[] = {
        {"", 0},
        {"0", 0},
        {"1F0", 0x1F0},
        {"ff00", 0xFF00},
        {"A", 10},
        {"0A000", 0xA000},
        {"7FFFFFFF", 0x7FFFFFFF},
        {"80000000", INT32_MIN},
        {"FFFFFFFF", -1},
        {"00000001", 1},
        {"0x100", std::nullopt},
        {"12 ", std::nullopt},
        {" 12", std::nullopt},
        {"xyz", std::nullopt},
        {"a", 10},
        {"9a", 0x9A},
        {"fA9", 0xFA9},
        // The characters just outside each range of digits.
        {"/", std::nullopt},
        {":", std::nullopt},
        {"@", std::nullopt},
        {"G", std::nullopt},
        {"`", std::nullopt},
        {"g", std::nullopt},
        {"1/", std::nullopt},
        {"1g", std::nullopt},
        {"-1", std::nullopt},
        {"100000000", std::nullopt},  // nine digits
        {"000000000", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_hex_argument(c.text), c.value) << "'" << c.text << "'";
}

// The directory part is kept as written. What follows it is cut at its first dot, then to eight
// characters, and gets ".bin": "a.b.c" becomes "a.bin" and "LONGNAME1.HEX" becomes "LONGNAME.bin".
// A name that starts with a dot or is empty leaves just ".bin".
TEST(Arguments, OutputNameKeepsTheDirectory) {
    // The same input named on each system: its output on POSIX, on Windows.
    const struct {
        // Eight means characters while the name is valid UTF-8, so nine two-byte letters lose one
        // letter and keep 16 bytes. A single malformed sequence switches the whole name to bytes:
        // "abcdefg\xce\xa9\xce" keeps seven letters and \xce, although the two bytes \xce\xa9
        // would be one character in a valid name.
        const char* input;
        // Only '/' ends a directory here. Backslashes and colons are ordinary characters and use
        // up the eight: "C:\HEX\PROG.HEX" keeps "C:\HEX\P". In "..\PROG.HEX" the first dot is the
        // very first character, so nothing is left before ".bin".
        const char* posix;
        // Here '\' and '/' both end a directory, and so does one letter with a colon at the start.
        // "C:LONGNAME1.HEX" therefore keeps "C:" and eight more characters, while
        // "AB:LONGNAME1.HEX" has no drive and its "AB:" counts towards the eight.
        const char* windows;
    } cases[] = {
        {"PROG.HEX", "PROG.bin", "PROG.bin"},
        {"LONGNAME1.HEX", "LONGNAME.bin", "LONGNAME.bin"},
        {"prog", "prog.bin", "prog.bin"},
        {"a.b.c", "a.bin", "a.bin"},
        {".hex", ".bin", ".bin"},
        {"build/firmware.hex", "build/firmware.bin", "build/firmware.bin"},
        {"build/LONGNAME1.HEX", "build/LONGNAME.bin", "build/LONGNAME.bin"},
        {"./prog.hex", "./prog.bin", "./prog.bin"},
        {"/tmp/very.long/LONGNAME1.HEX", "/tmp/very.long/LONGNAME.bin", "/tmp/very.long/LONGNAME.bin"},
        {"dir.d/noext", "dir.d/noext.bin", "dir.d/noext.bin"},
        {"dir/", "dir/.bin", "dir/.bin"},
        {"C:\\HEX\\PROG.HEX", "C:\\HEX\\P.bin", "C:\\HEX\\PROG.bin"},
        {"..\\PROG.HEX", ".bin", "..\\PROG.bin"},
        {"C:PROG.HEX", "C:PROG.bin", "C:PROG.bin"},
        {"C:LONGNAME1.HEX", "C:LONGNA.bin", "C:LONGNAME.bin"},
        {"dir\\sub/LONGNAME1.HEX", "dir\\sub/LONGNAME.bin", "dir\\sub/LONGNAME.bin"},
        {"dir/sub\\LONGNAME1.HEX", "dir/sub\\LONG.bin", "dir/sub\\LONGNAME.bin"},
        {"\\\\?\\C:\\HEX\\PROG.HEX", "\\\\?\\C:\\H.bin", "\\\\?\\C:\\HEX\\PROG.bin"},
        {"1:PROG.HEX", "1:PROG.bin", "1:PROG.bin"},
        // Drive letters from A to Z, either case; nothing else before a ':'.
        {"A:LONGNAME1.HEX", "A:LONGNA.bin", "A:LONGNAME.bin"},
        {"a:LONGNAME1.HEX", "a:LONGNA.bin", "a:LONGNAME.bin"},
        {"Z:LONGNAME1.HEX", "Z:LONGNA.bin", "Z:LONGNAME.bin"},
        {"z:LONGNAME1.HEX", "z:LONGNA.bin", "z:LONGNAME.bin"},
        {"@:LONGNAME1.HEX", "@:LONGNA.bin", "@:LONGNA.bin"},
        {"[:LONGNAME1.HEX", "[:LONGNA.bin", "[:LONGNA.bin"},
        {"`:LONGNAME1.HEX", "`:LONGNA.bin", "`:LONGNA.bin"},
        {"{:LONGNAME1.HEX", "{:LONGNA.bin", "{:LONGNA.bin"},
        {"AB:LONGNAME1.HEX", "AB:LONGN.bin", "AB:LONGN.bin"},
        // Characters of a UTF-8 name, not its bytes.
        {"a\u03a9\u03a9\u03a9\u03a9.hex", "a\u03a9\u03a9\u03a9\u03a9.bin", "a\u03a9\u03a9\u03a9\u03a9.bin"},
        {"pr\u00fcfung-\u03a9.hex", "pr\u00fcfung-.bin", "pr\u00fcfung-.bin"},
        {"\u03a9\u03a9\u03a9\u03a9\u03a9\u03a9\u03a9\u03a9\u03a9.hex",
         "\u03a9\u03a9\u03a9\u03a9\u03a9\u03a9\u03a9\u03a9.bin",
         "\u03a9\u03a9\u03a9\u03a9\u03a9\u03a9\u03a9\u03a9.bin"},
        {"fw\u20ac\U0001F600ROM12.hex", "fw\u20ac\U0001F600ROM1.bin", "fw\u20ac\U0001F600ROM1.bin"},
        {"\u00e4/abcdefgh\u00e4.hex", "\u00e4/abcdefgh.bin", "\u00e4/abcdefgh.bin"},
        // Each length of sequence at the ends of its lead bytes' range.
        {"\u0080\u0080\u0080\u0080\u0080\u0080\u0080\u0080\u0080.hex",
         "\u0080\u0080\u0080\u0080\u0080\u0080\u0080\u0080.bin",
         "\u0080\u0080\u0080\u0080\u0080\u0080\u0080\u0080.bin"},
        {"\u00c0\u00c0\u00c0\u00c0\u00c0\u00c0\u00c0\u00c0\u00c0.hex",
         "\u00c0\u00c0\u00c0\u00c0\u00c0\u00c0\u00c0\u00c0.bin",
         "\u00c0\u00c0\u00c0\u00c0\u00c0\u00c0\u00c0\u00c0.bin"},
        {"\u07ff\u07ff\u07ff\u07ff\u07ff\u07ff\u07ff\u07ff\u07ff.hex",
         "\u07ff\u07ff\u07ff\u07ff\u07ff\u07ff\u07ff\u07ff.bin",
         "\u07ff\u07ff\u07ff\u07ff\u07ff\u07ff\u07ff\u07ff.bin"},
        {"\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd.hex",
         "\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd.bin",
         "\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd.bin"},
        {"\U0010FFFF\U0010FFFF\U0010FFFF\U0010FFFF\U0010FFFF\U0010FFFF\U0010FFFF\U0010FFFF\U0010FFFF.hex",
         "\U0010FFFF\U0010FFFF\U0010FFFF\U0010FFFF\U0010FFFF\U0010FFFF\U0010FFFF\U0010FFFF.bin",
         "\U0010FFFF\U0010FFFF\U0010FFFF\U0010FFFF\U0010FFFF\U0010FFFF\U0010FFFF\U0010FFFF.bin"},
        // Not UTF-8: counted in bytes, as they come.
        {"\xc1\x81\xc1\x81\xc1\x81\xc1\x81\xc1\x81.hex", "\xc1\x81\xc1\x81\xc1\x81\xc1\x81.bin",
         "\xc1\x81\xc1\x81\xc1\x81\xc1\x81.bin"},  // an overlong form
        {"\xf5\x80\x80\x80\xf5\x80\x80\x80\xf5.hex", "\xf5\x80\x80\x80\xf5\x80\x80\x80.bin",
         "\xf5\x80\x80\x80\xf5\x80\x80\x80.bin"},  // beyond U+10FFFF
        {"abcdefg\xff\xfe.hex", "abcdefg\xff.bin", "abcdefg\xff.bin"},
        {"a\xce\xa9\xce\xa9\xce\xa9\xce.hex", "a\xce\xa9\xce\xa9\xce\xa9\xce.bin", "a\xce\xa9\xce\xa9\xce\xa9\xce.bin"},
        {"abcdefg\xce\xa9\xce.hex", "abcdefg\xce.bin", "abcdefg\xce.bin"},
    };
    for (const auto& c : cases) {
        // Both styles are passed explicitly, so the two columns are checked on whichever system
        // runs the tests and do not depend on its own path rules.
        EXPECT_EQ(make_output_name(c.input, PathStyle::POSIX), c.posix) << c.input;
        EXPECT_EQ(make_output_name(c.input, PathStyle::WINDOWS), c.windows) << c.input;
    }
}

// The expected options name only what a case sets; GCC 12 warns about the
// members that designated initializers leave to their defaults.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif

using Action = Options::Action;
using Args = std::vector<std::string>;

// Words that are no options end up in args in their original order, wherever options stand between
// them. Their number is not checked by parse_options: "--fill=0xFF" alone succeeds with empty
// args. A fill value may carry one 0x or 0X, and "0a" is simply two digits.
TEST(Options, AcceptedOptionsWhereverTheyStand) {
    // Serves as a command line and as the expected args of several rows, which shows that taking
    // options out leaves the rest untouched.
    const Args four = {"P.HEX", "0", "A", "A"};
    const struct {
        const char* name;
        // Starts at the first argument; the program's own name is not part of it, or it would turn
        // up in the expected args.
        Args command_line;
        // The given flags are separate from the values. They record that an option was on the
        // command line, which a value alone could not tell if it equals the default.
        Options expected;
    } cases[] = {
        {"none", four, {.args = four}},
        {"first", {"--i32hex", "P.HEX", "0", "A", "A"}, {.conversion = {.i32hex = true}, .args = four}},
        {"among and last",
         {"P.HEX", "--fill=ff", "0", "A", "A", "--i32hex"},
         {.conversion = {.i32hex = true, .fill = 0xFF}, .args = four}},
        {"fill with its value apart", {"--fill", "7", "P.HEX", "0", "A", "A"}, {.conversion = {.fill = 7}, .args = four}},
        {"one upper-case digit", {"--fill=A", "P.HEX", "0", "A", "A"}, {.conversion = {.fill = 0x0A}, .args = four}},
        {"fill after 0x", {"--fill=0xFF"}, {.conversion = {.fill = 0xFF}}},
        {"after 0X, one digit, apart", {"--fill", "0X7"}, {.conversion = {.fill = 7}}},
        {"0x before the digit 0", {"--fill=1", "--fill=0x0"}, {.conversion = {.fill = 0}}},
        {"two digits that begin 0 have no prefix", {"--fill=0a"}, {.conversion = {.fill = 0x0A}}},
        {"the last fill counts", {"--fill=1", "--fill=2"}, {.conversion = {.fill = 2}}},
        {"-- ends them", {"--", "--i32hex", "0", "A", "A"}, {.args = {"--i32hex", "0", "A", "A"}}},
        {"a lone - is an argument", {"-", "-x", "A", "A"}, {.args = {"-", "-x", "A", "A"}}},
        {"version", {"--version", "P.HEX"}, {.action = Action::VERSION, .args = {"P.HEX"}}},
        {"help wins over version", {"--help", "--version"}, {.action = Action::HELP}},
        {"and in the other order", {"--version", "--help"}, {.action = Action::HELP}},
        // A Windows port from COM10 on is also written \\.\COM10; the port is
        // what follows the first ':'.
        {"upload and its options in any order",
         {"--upload-reset=-5", "--upload=memsim2:\\\\.\\COM10"},
         {.upload = {.device = "memsim2", .port = "\\\\.\\COM10", .reset_ms = -5},
          .upload_given = true,
          .upload_reset_given = true}},
        {"upload with wait and save",
         {"--upload=emung:/dev/ttyUSB0", "--upload-wait", "60", "--upload-save"},
         {.upload = {.device = "emung", .port = "/dev/ttyUSB0", .wait_seconds = 60, .save = true},
          .upload_given = true,
          .upload_wait_given = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row, so that a fill or an upload set by one row cannot make the next
        // one's comparison fail or pass by chance.
        Options options;
        std::string error;
        // A refusal here leaves the test at once, since comparing half-filled options would only
        // add noise. The rows after it are then not run.
        ASSERT_TRUE(parse_options(c.command_line, options, error));
        EXPECT_EQ(error, "");
        // The whole struct is compared, so an option that also changes a member it has no business
        // with is caught, as is a new member if operator== covers it.
        EXPECT_EQ(options, c.expected);
    }
}

// The rows for --upload-wait, --upload-save and --upload-reset need the finished command line.
// "--upload-reset=5" comes before "--upload=emung:COM3" and is still refused because of it, and a
// reset before its proper device is accepted above. Whether an option fits the device can thus be
// judged only after the last word is read.
TEST(Options, RefusedOptionsSayWhy) {
    const struct {
        const char* name;
        Args command_line;
        // Compared in full, with its leading newline. The refused value is quoted exactly as
        // typed, and a missing one shows as '' just like an empty one.
        std::string error;
    } cases[] = {
        {"unknown", {"P.HEX", "--fil=FF", "0", "A", "A"}, "\nUNKNOWN OPTION: --fil=FF"},
        {"upper case is another option", {"--I32HEX"}, "\nUNKNOWN OPTION: --I32HEX"},
        {"a value where none is taken", {"--i32hex=1"}, "\nUNKNOWN OPTION: --i32hex=1"},
        {"a name that only begins like one", {"--fillFF"}, "\nUNKNOWN OPTION: --fillFF"},
        {"not hex", {"--fill=GG"}, "\nINVALID HEX BYTE FOR --fill: 'GG'; IT IS 00 TO FF"},
        {"three digits", {"--fill=100"}, "\nINVALID HEX BYTE FOR --fill: '100'; IT IS 00 TO FF"},
        {"empty", {"--fill="}, "\nINVALID HEX BYTE FOR --fill: ''; IT IS 00 TO FF"},
        {"missing at the end", {"P.HEX", "--fill"}, "\nINVALID HEX BYTE FOR --fill: ''; IT IS 00 TO FF"},
        {"a sign is no digit", {"--fill=-1"}, "\nINVALID HEX BYTE FOR --fill: '-1'; IT IS 00 TO FF"},
        // 0x only before one or two digits, and only once.
        {"0x alone", {"--fill=0x"}, "\nINVALID HEX BYTE FOR --fill: '0x'; IT IS 00 TO FF"},
        {"three digits after 0x", {"--fill=0x100"}, "\nINVALID HEX BYTE FOR --fill: '0x100'; IT IS 00 TO FF"},
        {"0x twice", {"--fill=0x0x1"}, "\nINVALID HEX BYTE FOR --fill: '0x0x1'; IT IS 00 TO FF"},
        {"x after another digit", {"--fill=1x2"}, "\nINVALID HEX BYTE FOR --fill: '1x2'; IT IS 00 TO FF"},
        // Each value out of its range says the range.
        {"format", {"--format=x"}, "\nINVALID VALUE FOR --format: 'x'; IT IS ihex, srec OR binary"},
        {"base",
         {"--format=binary", "--base=G"},
         "\nINVALID VALUE FOR --base: 'G'; IT IS A HEX ADDRESS OF AT MOST 8 DIGITS"},
        {"lanes", {"--lanes", "9"}, "\nINVALID VALUE FOR --lanes: '9'; IT IS 2 TO 8"},
        {"lane width", {"--lanes=2", "--lane-width=3"}, "\nINVALID VALUE FOR --lane-width: '3'; IT IS 1, 2 OR 4"},
        {"swap", {"--swap=08"}, "\nINVALID VALUE FOR --swap: '08'; IT IS 2 OR 4"},
        {"an output name has no range", {"--output="}, "\nINVALID VALUE FOR --output: ''"},
        // A device and a port, or the value is told as it is.
        {"an unknown device", {"--upload=emu:COM3"}, "\nINVALID VALUE FOR --upload: 'emu:COM3'"},
        {"no port", {"--upload=emung:"}, "\nINVALID VALUE FOR --upload: 'emung:'"},
        {"no device", {"--upload=COM3"}, "\nINVALID VALUE FOR --upload: 'COM3'"},
        {"wait", {"--upload=emung:COM3", "--upload-wait=0"}, "\nINVALID VALUE FOR --upload-wait: '0'; IT IS 1 TO 60"},
        {"reset", {"--upload=memsim2:COM3", "--upload-reset=-256"},
         "\nINVALID VALUE FOR --upload-reset: '-256'; IT IS -255 TO 255"},
        {"reset sign alone", {"--upload=memsim2:COM3", "--upload-reset=-"},
         "\nINVALID VALUE FOR --upload-reset: '-'; IT IS -255 TO 255"},
        // A device's own options name the device that takes them.
        {"wait without upload", {"--upload-wait=2"}, "\n--upload-wait NEEDS --upload=emung:PORT"},
        {"save for the other device", {"--upload=memsim2:COM3", "--upload-save"},
         "\n--upload-save NEEDS --upload=emung:PORT"},
        {"reset for the other device", {"--upload-reset=5", "--upload=emung:COM3"},
         "\n--upload-reset NEEDS --upload=memsim2:PORT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Options options;
        std::string error;
        // Unlike the accepted rows, a failure here does not stop the test: the error text is still
        // compared and the remaining rows still run. What options holds after a refusal is not
        // looked at.
        EXPECT_FALSE(parse_options(c.command_line, options, error));
        EXPECT_EQ(error, c.error);
    }
}

// An 80-column console (a Raspberry Pi's, an old cmd.exe) wraps a line of
// 80 characters or more mid-word. The usage lines are the program's old ones
// and keep their length.
TEST(Help, EveryLineAfterTheUsageFitsEightyColumns) {
    // The usage is captured by itself because its length marks where the help's own lines start.
    // It arrives on the error stream, the help on the output stream, so the two captures are read
    // through err() and out().
    test::Capture usage;
    print_usage(usage.console());
    test::Capture help;
    print_help(help.console());
    const std::string text = help.out();
    // Has to stop the test on failure: the substr below throws if the help is shorter than the
    // usage, and with another beginning it would cut at a meaningless place.
    ASSERT_EQ(text.substr(0, usage.err().size()), usage.err());
    std::istringstream lines(text.substr(usage.err().size()));
    int count = 0;
    // getline drops the newline, so size() is the line's own length, and 79 is the longest that
    // passes.
    for (std::string line; std::getline(lines, line); ++count) EXPECT_LE(line.size(), 79u) << line;
    // Without a minimum, an empty remainder would run the loop zero times and the test would pass
    // without measuring anything.
    EXPECT_GT(count, 20);
}

}  // namespace
}  // namespace zumarok
