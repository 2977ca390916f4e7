// Where a fault sits in the hex file: whole runs over damaged files, with the
// exact location lines expected on standard error. Every case runs through
// buffers so small that line ends and pairs are split across fills.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support.h"

namespace zumarok {
namespace {

using test::record;
using test::repeat;
using test::TempDir;

// Ends with its own LF, while the two data records below have no line end, so a case can follow
// them with LF, CR LF, a lone CR or nothing.
const std::string END = ":00000001FF\n";
// The bytes 01, 00, 00, 00 and 41 sum to 0x42, and 0x100 - 0x42 is the checksum BE. The record is
// 13 characters long, so a file that stops right after it is located at column 14.
const std::string GOOD = ":0100000041BE";  // one byte 0x41 at 0
// The colon is column 1, the type starts at column 8, the data at 10 and the checksum at 12, the
// column expected wherever this record starts its line.
const std::string BAD = ":0100000041BF";   // the same with a wrong checksum
const std::string NO_END = "FILE ENDS WITHOUT AN END RECORD";
const std::string SUM_BF = "RECORD CHECKSUM IS BF, ITS BYTES NEED BE";
// The last word of a run that found no image there before and wrote none.
const std::string NOTHING_WRITTEN = "\nNO FILE WAS WRITTEN\n";

std::string at(const std::string& name, unsigned long line, int column, const std::string& text) {
    return "\n" + name + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + text;
}
std::string at(unsigned long line, int column, const std::string& text) { return at("PROG.HEX", line, column, text); }

// `n` records of 16 bytes from address 0 on, one per line.
std::string records(int n) {
    std::string text;
    // Addresses restart at 0 on each call, so a second run of records in the same file covers the
    // first with equal bytes. Up to 4096 records fit the four-digit address field; 2000 of them
    // end at address 31999.
    for (int i = 0; i < n; ++i) text += record(0, static_cast<unsigned>(16 * i), std::vector<unsigned char>(16, 0x5A));
    return text;
}

struct LocationCase {
    const char* name;
    std::string path;  // the hex file's name as given
    // Written to disk as it stands, so the line ends here are the ones the run meets.
    std::string hex;
    std::vector<std::string> args;  // after the file name
    // The whole of standard error, not an excerpt; empty means that the run must say nothing
    // there.
    std::string err;
};

TEST(Location, FaultsAreLocatedAsAnEditorCounts) {
    const std::vector<std::string> explicit_size = {"0", "0", "64"};
    // With these arguments a pre-scan reads the file before the build does. A stray is therefore
    // told twice, a wrong checksum once, and a fault that stops the pre-scan ends with the PROBLEM
    // READING line.
    const std::vector<std::string> automatic = {"0", "A", "A"};
    // Messages stand in printed order, which need not follow position: replaced data comes last.
    // Worked numbers: after 13 characters and a lone CR, the second checksum is at 14 + 12 = 26.
    // In the pair cut by CR LF, B counts 11 and LF 10 - 48 = -38, so 16 * 11 - 38 = 138, or 8A. In
    // the far faults, only address 0 changes, from 5A to 41 and back, hence 2 bytes of 2 records;
    // equal bytes are not counted.
    const LocationCase cases[] = {
        {"clean file", "PROG.HEX", "\r\n  " + GOOD + "\r\n\r\n" + END, automatic, ""},
        {"fault on the first line", "PROG.HEX", BAD + "\n" + END, explicit_size, at(1, 12, SUM_BF)},
        {"fault on the last line, which has no line end", "PROG.HEX", GOOD + "\n" + BAD, explicit_size,
         at(2, 12, SUM_BF) + at(2, 14, NO_END) + NOTHING_WRITTEN},
        {"CR LF is one line end", "PROG.HEX", GOOD + "\r\n\r\n" + BAD + "\r\n" + END, explicit_size, at(3, 12, SUM_BF)},
        {"a lone CR is not a line end", "PROG.HEX", GOOD + "\r" + BAD + "\n" + END, explicit_size, at(1, 26, SUM_BF)},
        {"a tab is one column", "PROG.HEX", "\t \t" + BAD + "\n" + END, explicit_size, at(1, 15, SUM_BF)},
        {"fault after a long run of blank lines", "PROG.HEX",
         GOOD + repeat("\n", 3000) + repeat("\r\n \t", 3000) + BAD + "\n" + END, explicit_size, at(6001, 14, SUM_BF)},
        {"end of file after a long run of blank lines", "PROG.HEX", GOOD + repeat("\r\n", 5000), explicit_size,
         at(5000, 1, NO_END) + NOTHING_WRITTEN},
        {"end of a CR LF file is on its last line", "PROG.HEX", GOOD + "\r\n", explicit_size, at(1, 14, NO_END) + NOTHING_WRITTEN},
        {"ctrl-z ends the file on the line before it", "PROG.HEX", GOOD + "\r\n\x1A" + END, explicit_size,
         at(1, 14, NO_END) + NOTHING_WRITTEN},
        {"empty file", "PROG.HEX", "", explicit_size, at(1, 1, NO_END) + NOTHING_WRITTEN},
        {"name with a directory part", "sub/PROG.HEX", GOOD + "\n" + BAD + "\n" + END, explicit_size,
         at("sub/PROG.HEX", 2, 12, SUM_BF)},
        {"strays told once per line of the file", "PROG.HEX", "ab\n\n c\td\ne\n" + GOOD + " ~\n" + END, explicit_size,
         at(1, 1, "2 STRAY CHARACTERS OUTSIDE A RECORD") + at(3, 2, "2 STRAY CHARACTERS OUTSIDE A RECORD") +
             at(4, 1, "1 STRAY CHARACTER OUTSIDE A RECORD") + at(5, 15, "1 STRAY CHARACTER OUTSIDE A RECORD")},
        {"a checksum that is not a hex pair", "PROG.HEX", ":0100000041ZZ\n" + END, explicit_size,
         at(1, 12, "'Z' IS NOT A HEX DIGIT") + at(1, 12, "RECORD CHECKSUM IS NOT A HEX PAIR, ITS BYTES NEED BE")},
        {"a lower-case checksum reads as its value", "PROG.HEX", ":0100000041bf\n" + END, explicit_size,
         at(1, 12, SUM_BF)},
        {"a stray after a lone CR, as old Mac files end their lines", "PROG.HEX", GOOD + "\rx\n" + END, explicit_size,
         at(1, 15, "1 STRAY CHARACTER OUTSIDE A RECORD")},
        {"a checksum pair cut by a CR LF", "PROG.HEX", ":0100000041B\r\n" + END, explicit_size,
         at(1, 13, "THE LINE ENDS INSIDE THE RECORD") + at(1, 12, "RECORD CHECKSUM IS 8A, ITS BYTES NEED BE")},
        {"a type past FF", "PROG.HEX", ":000000G0\n" + END, explicit_size,
         "\nABORTING! 'FILE TYPE' ERROR. NOT A INTEL HEX FILE" + at(1, 8, "RECORD TYPE IS NOT A HEX PAIR") + NOTHING_WRITTEN},
        {"a type that is not a hex pair", "PROG.HEX", GOOD + "\n  :000000ZZ00\n" + END, explicit_size,
         "\nABORTING! 'FILE TYPE' ERROR. NOT A INTEL HEX FILE" + at(2, 10, "RECORD TYPE IS NOT A HEX PAIR") + NOTHING_WRITTEN},
        {"file ends in a data record's data", "PROG.HEX", GOOD + "\r\n:030000004142", explicit_size,
         at(2, 14, "FILE ENDS IN THE RECORD'S DATA") + NOTHING_WRITTEN},
        {"file ends in a header after a line end", "PROG.HEX", GOOD + "\n:01\n", explicit_size,
         at(2, 4, "FILE ENDS IN THE RECORD'S ADDRESS") + NOTHING_WRITTEN},
        {"pre-scan faults are located too", "PROG.HEX", GOOD + "\n:020000040000FA\n" + END, automatic,
         "\nABORTING! 'FILE TYPE' ERROR. NOT A INTEL HEX FILE" +
             at(2, 8, "RECORD TYPE 04 IS NOT ONE OF 00, 01 AND 02; --i32hex ACCEPTS IT") +
             "\nPROBLEM READING OR CAN'T OPEN INPUT FILE: PROG.HEX\n"},
        {"pre-scan meets a missing end record", "PROG.HEX", GOOD + "\n\n", automatic,
         at(2, 1, NO_END) + "\nPROBLEM READING OR CAN'T OPEN INPUT FILE: PROG.HEX\n"},
        {"both passes tell the strays they see", "PROG.HEX", "#\n" + GOOD + "\n" + END, automatic,
         at(1, 1, "1 STRAY CHARACTER OUTSIDE A RECORD") + at(1, 1, "1 STRAY CHARACTER OUTSIDE A RECORD")},
        {"faults far into the file", "PROG.HEX", records(2000) + BAD + "\n" + records(2000) + "$$\n" + END,
         explicit_size,
         at(2001, 12, SUM_BF) + at(4002, 1, "2 STRAY CHARACTERS OUTSIDE A RECORD") +
             at(2001, 10, "2 BYTES OF 2 RECORDS REPLACE EARLIER DATA, FROM ADDRESS 0")},
        {"a checksum pair of two CR LF pairs", "PROG.HEX", ":0100000041\r\n\r\n" + END, explicit_size,
         at(1, 12, "THE LINE ENDS INSIDE THE RECORD") + at(1, 12, "RECORD CHECKSUM IS NOT A HEX PAIR, ITS BYTES NEED BE")},
        {"a segment checksum, told by the build only", "PROG.HEX", "\r\n:020000021000ED\r\n" + GOOD + "\r\n" + END,
         automatic, at(2, 14, "RECORD CHECKSUM IS ED, ITS BYTES NEED EC")},
        {"a segment checksum cut by the end of the file", "PROG.HEX", GOOD + "\n:020000021000\r\n", explicit_size,
         at(2, 14, "FILE ENDS IN THE RECORD'S CHECKSUM, ITS BYTES NEED EC") + at(2, 14, NO_END) + NOTHING_WRITTEN},
        {"replaced data in a CR LF file", "PROG.HEX", ":0200000041427B\r\n\t:0200000041437A\r\n" + END, explicit_size,
         at(2, 13, "1 BYTE OF 1 RECORD REPLACES EARLIER DATA, FROM ADDRESS 1")},
    };
    for (const LocationCase& c : cases) {
        // The expected text is the same for every size, so a location must not depend on where a
        // fill ends. The first three elements are spelled as std::size_t because a braced list in
        // a range-for needs one common type.
        for (std::size_t buffer : {std::size_t{1}, std::size_t{2}, std::size_t{3}, DEFAULT_BUFFER_SIZE}) {
            SCOPED_TRACE(std::string(c.name) + ", buffer " + std::to_string(buffer));
            // A new directory for each run keeps an image built with one buffer size from being
            // found by the next, which would change the closing line about nothing being written.
            TempDir dir;
            // Made for every case, though one path uses it. The call returns false for a directory
            // that already exists, so it relies on the new parent above.
            ASSERT_TRUE(std::filesystem::create_directory(dir.file("sub")));
            dir.write(c.path, c.hex);
            // The name goes first and exactly as the case gives it, since the messages repeat it
            // with its directory part.
            std::vector<std::string> args = {c.path};
            args.insert(args.end(), c.args.begin(), c.args.end());
            // A mismatch is recorded without leaving the loops, so one failure still shows which
            // other cases and buffer sizes fail. Comparing the full text also catches a message
            // that is extra, repeated or out of order.
            EXPECT_EQ(test::run_in(dir, args, buffer).err, test::ended(c.err));
        }
    }
}

}  // namespace
}  // namespace zumarok
