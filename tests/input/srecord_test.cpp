// S-records and raw binary: the S-record walk driven with a consumer that
// records what it is handed, then whole runs of both formats in-process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "input/source.h"
#include "support.h"

namespace zumarok {
namespace {

using test::Capture;
using test::TempDir;

// An S-record of `type` and its line end, its count and checksum made from
// its address (as wide as the type says) and data.
std::string srec(int type, std::uint32_t address, const std::vector<unsigned char>& data = {}) {
    // The index is the digit after the 'S' and is not checked, so callers must pass 0 to 9. S4 has
    // no address width here, and S5 and S6 carry their record count in the address field, in 2 and
    // 3 bytes.
    static const int ADDRESS_BYTES[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
    const int width = ADDRESS_BYTES[type];
    std::vector<unsigned char> bytes;
    // The count byte covers the address, the data and the checksum itself: three data bytes under
    // S1 give 2 + 3 + 1 = 06. It is cut to 8 bits, so an S1 record can take at most 252 data bytes
    // and an S3 record 250 before the count wraps.
    bytes.push_back(static_cast<unsigned char>(width + static_cast<int>(data.size()) + 1));
    // The address goes out with its highest byte first. Bits above the width are dropped without
    // notice, so 0x12345 under S1 would become 2345.
    for (int i = width - 1; i >= 0; --i) bytes.push_back(static_cast<unsigned char>(address >> (8 * i)));
    bytes.insert(bytes.end(), data.begin(), data.end());
    // The sum starts with the count byte and takes in address and data, but not the 'S' or the
    // type digit. For S1060000010203 it is 06 + 01 + 02 + 03 = 0C, whose complement is the
    // checksum F3.
    unsigned sum = 0;
    char text[8];
    std::string line = {'S', static_cast<char>('0' + type)};
    for (unsigned char byte : bytes) {
        std::snprintf(text, sizeof text, "%02X", byte);
        line += text;
        sum += byte;
    }
    // The complement is cut to its low byte, as the sum may exceed FF. The line end is part of the
    // result, so records can be joined with + and each lands on its own line; a case that needs a
    // record without one must cut it off.
    std::snprintf(text, sizeof text, "%02X\n", ~sum & 0xFFu);
    return line + text;
}

// Reads data and answers every data record with STORE at its address, in
// an image of 16 bytes that drops what lies past it; or only reads
// addresses and answers SKIP. Logs the records as D<count>@<hex address>,
// and the faults as C (checksum), N (not a hex digit) and K (record count).
class RecordingConsumer final : public RecordConsumer {
public:
    // One flag decides both what reads_data() tells the walk and how data_record() answers, so the
    // two cannot disagree within a run.
    explicit RecordingConsumer(bool store) : store_(store) {}
    // With false, the cases below expect the walk to pass over data: a bad data digit, a wrong
    // checksum, a wrong record count and a missing start record then go unreported.
    bool reads_data() const override { return store_; }
    // The walk stores straight into this span, so its 16 bytes are the limit against which a STORE
    // answer is cut.
    std::span<unsigned char> image() override { return bytes; }
    // The record is logged before its data is read. That is why a walk that fails inside the data
    // still leaves its entry, as in "D4@0 " for a line that ends too early.
    Placement data_record(int count, std::uint32_t address, const RecordPlace&) override {
        char text[32];
        std::snprintf(text, sizeof text, "D%d@%X ", count, static_cast<unsigned>(address));
        log += text;
        if (!store_) return Placement{};
        // The record's address serves unchanged as the offset in the image. Four bytes at E
        // therefore leave only the two at E and F, and a record at FFFFFFF0 leaves none, though
        // both are logged in full.
        return Placement{Placement::Kind::STORE, 0, address};
    }
    // No expected log holds a "P ", so a walk that hands over single bytes after a STORE or SKIP
    // answer fails its case.
    void place(std::size_t, unsigned char, const RecordPlace&) override { log += "P "; }
    void record_fault(RecordFault fault) override {
        // Whatever is neither CHECKSUM nor NOT_HEX is logged as K, so a further kind of fault
        // would show up as a record count. No case expects an N: digits that are not hex are told
        // on the error output and by the failed result.
        log += fault == RecordFault::CHECKSUM ? "C " : fault == RecordFault::NOT_HEX ? "N " : "K ";
    }
    // The image's bytes as hex pairs, up to its last one that is not 0.
    std::string stored() const {
        std::string text;
        // The search runs backwards from the end. last.base() is then the position just after the
        // last byte that is not 0, or the start of the array if all are 0, which gives an empty
        // string.
        const auto last = std::find_if(std::rbegin(bytes), std::rend(bytes), [](unsigned char b) { return b != 0; });
        // Zeros between stored bytes are kept, so gaps show as 00. A zero stored at the very end
        // looks the same as an untouched byte, which is why cases that check the image end their
        // data in another value.
        for (const unsigned char* p = bytes; p != last.base(); ++p) {
            char pair[4];
            std::snprintf(pair, sizeof pair, "%02X", *p);
            text += pair;
        }
        return text;
    }
    std::string log;
    // Starting at zero is what lets stored() tell written bytes from untouched ones; a consumer
    // must not be used for a second walk.
    unsigned char bytes[16] = {};

private:
    bool store_;
};

// Expected whenever the input has been read to its end, even by a walk that fails:
// "S10700000102\n" as the last line gives it along with the fault, while a fault with more input
// behind it does not.
const std::string FIN = "\nFINISHED READING INPUT FILE. ";
// A wrong checksum shows twice: this text on the normal output, and a location line with both
// values on the error output.
const std::string BAD = "\nBAD DATA! CHECKSUM ERROR!";
const std::string NO_START = "FILE ENDS WITHOUT A START RECORD (S7, S8 OR S9)";
const std::string LINE_ENDS = "THE LINE ENDS INSIDE THE RECORD";
const std::string FILE_ENDS = "THE FILE ENDS INSIDE THE RECORD";
const std::string NOT_TYPE = " IS NOT ONE OF S0-S3 AND S5-S9";

// EITHER makes a case run with both kinds of consumer, and both must then give the same log,
// output, location and result. Where checksums, counts or data digits matter, the case names one
// kind.
enum Consumer { CONSUME, SKIP, EITHER };
const WalkResult OK = WalkResult::REACHED_END;
const WalkResult FAIL = WalkResult::WALK_FAILED;

// The expected texts are compared whole, so the order of messages counts as well as their wording.
struct WalkCase {
    const char* name;
    std::string input;
    Consumer consumer;
    // Entries end in a blank and "END" is added on success, so the log of a failed walk is empty
    // or ends in a blank.
    std::string log;
    std::string out;
    std::string err;
    WalkResult result;
    std::string image = "";  // what a consuming walk that reaches the end stored, as hex pairs
};

// The location line of a fault in `file`.
std::string location(const std::string& file, int line, int column, const std::string& text) {
    // Messages start with a line break instead of ending in one, so several faults are joined with
    // + in the order in which they are told. Lines and columns count from 1.
    return "\n" + file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + text;
}

// These three are built when the program starts, in the order they stand. Constants further down
// that are made from them, such as MIXED, must stay below.
const std::string S0 = srec(0, 0, {'H', 'D', 'R'});  // S00600004844521B
const std::string S1 = srec(1, 0, {1, 2, 3});        // S1060000010203F3
const std::string S9 = srec(9, 0);                   // S9030000FC

// Each case read from in.s19 in `dir` with every consumer it names and
// through buffers of 1, 2, 3 and the default size.
void check_walks(const TempDir& dir, const std::vector<WalkCase>& cases) {
    // The same path is opened and handed to the diagnostics, and the callers build their expected
    // locations from it, so the name here and in the tests must match.
    const std::string name = dir.file("in.s19");
    for (const WalkCase& c : cases) {
        dir.write("in.s19", c.input);
        for (bool consume : {true, false}) {
            // Drops the pass that the case does not name; EITHER matches neither half of the
            // condition and so runs both.
            if ((c.consumer == CONSUME && !consume) || (c.consumer == SKIP && consume)) continue;
            // The tiny buffers split hex pairs, CR LF and whole records across refills. With size
            // 1 this happens after every character, and neither the result nor a reported column
            // may depend on it.
            for (std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{3}, DEFAULT_BUFFER_SIZE}) {
                SCOPED_TRACE(std::string(c.name) + (consume ? ", consumed" : ", skipped") + ", buffer " +
                             std::to_string(size));
                // Capture, stream and consumer are new for each pass, so text, position and image
                // bytes from one buffer size cannot leak into the next.
                Capture capture;
                InputStream in(size);
                in.report_to(capture.diagnostics(name));
                // A failed ASSERT leaves check_walks at once, so the remaining cases are not run;
                // there would be nothing to read.
                ASSERT_TRUE(in.open(name.c_str(), Mode::TEXT));
                // The reach comes from the format's own entry and is not a number chosen here, so
                // the walk is tested with the value the S-record format declares.
                in.set_reach(record_format(InputFormat::S_RECORDS).reach);
                RecordingConsumer consumer(consume);
                const WalkResult result = read_srecords(in, capture.diagnostics(name), consumer, Conversion{});
                // Added by the test, not by the walk, so that the log alone shows whether the end
                // was reached and that no record or fault came later.
                if (result == WalkResult::REACHED_END) consumer.log += "END";
                EXPECT_EQ(result, c.result);
                EXPECT_EQ(consumer.log, c.log);
                EXPECT_EQ(capture.out(), c.out);
                EXPECT_EQ(capture.err(), c.err);
                // A walk that fails ends the run before its image is used.
                if (c.result == OK) {
                    // A skipping pass must leave the image untouched even if the case names
                    // contents for the consuming one.
                    EXPECT_EQ(consumer.stored(), consume ? c.image : "");
                }
            }
        }
    }
}

// Columns in the table can be counted from the record's layout: in S1060000010203F4 the mark and
// type, the count, the address and three data bytes take 2 + 2 + 4 + 6 = 14 characters, so the
// checksum is at 15. With the count lowered to 05, the data is only 01 02, the checksum is read as
// 03 at column 13, F7 is needed, and the surplus starts at 15.
TEST(SRecordWalk, RecordsFaultsAndLocations) {
    TempDir dir;
    const std::string name = dir.file("in.s19");
    // Hides the function `at` further down in the meaning used here: locations name the full path
    // in the temporary directory, while whole runs name PROG.S19.
    auto at = [&](int line, int column, const std::string& text) { return location(name, line, column, text); };
    // Wrong checksums and counts leave the result OK and reading goes on; a broken record
    // structure or a digit that is not hex gives FAIL. The count 0x10000 needs S6, as it does not
    // fit in the 16 bits of S5, and so shows that the third byte is read.
    check_walks(
        dir,
        {
            {"every record type, address widths mixed and out of order; a record past the image is cut",
             S0 + srec(3, 0xC, {0x0C}) + S1 + srec(2, 8, {8, 9}) + srec(1, 0xE, {0xE, 0xF, 0x10, 0x11}) +
                 srec(3, 0xFFFFFFF0, {0xEE}) + srec(2, 0xABCDEF) + srec(5, 6) + srec(9, 0x1234),
             EITHER, "D1@C D3@0 D2@8 D4@E D1@FFFFFFF0 D0@ABCDEF END", FIN, "", OK, "0102030000000000080900000C000E0F"},
            {"S6 counts in 24 bits; S7 ends with a 32-bit start",
             srec(1, 0, {1}) + srec(1, 1, {2}) + srec(6, 2) + srec(7, 0xFFFFFFFF), EITHER, "D1@0 D1@1 END", FIN, "", OK,
             "0102"},
            {"each count is of the records before it; S8 ends with a 24-bit start",
             srec(1, 0, {1}) + srec(5, 1) + srec(2, 1, {2}) + srec(6, 2) + srec(8, 0xFFFFFF), EITHER, "D1@0 D1@1 END",
             FIN, "", OK, "0102"},
            {"lower-case digits, CR LF, blanks before and after records, blank lines",
             "\r\n \tS1060000abcdef92 \t\r\n\r\n\r\nS5030001fb\r\n\t" + S9, EITHER, "D3@0 END", FIN, "", OK, "ABCDEF"},
            {"a wrong S5 count is told at its record and reading goes on", S1 + srec(5, 2) + S1 + S9, CONSUME,
             "D3@0 K D3@0 END", FIN, at(2, 1, "RECORD COUNT IS 2, THE FILE HAS 1 DATA RECORDS"), OK, "010203"},
            {"a wrong S6 count, in 24 bits", S1 + srec(6, 0x10000) + S9, CONSUME, "D3@0 K END", FIN,
             at(2, 1, "RECORD COUNT IS 65536, THE FILE HAS 1 DATA RECORDS"), OK, "010203"},
            {"counts are not checked where only addresses are read", S1 + srec(5, 2) + srec(6, 7) + S9, SKIP,
             "D3@0 END", FIN, "", OK},
            {"a wrong checksum in a data record: its data is kept", "S1060000010203F4\n" + S9, CONSUME, "D3@0 C END",
             BAD + FIN, at(1, 15, "RECORD CHECKSUM IS F4, ITS BYTES NEED F3"), OK, "010203"},
            {"and in the header and the start record", "S00600004844521C\r\nS9030000FD", CONSUME, "C C END",
             BAD + BAD + FIN,
             at(1, 15, "RECORD CHECKSUM IS 1C, ITS BYTES NEED 1B") +
                 at(2, 9, "RECORD CHECKSUM IS FD, ITS BYTES NEED FC"),
             OK},
            {"checksums are not checked where only addresses are read",
             "S00600004844521C\nS1060000010203F4\nS9030000FD", SKIP, "D3@0 END", FIN, "", OK},
            {"no start record", S1, CONSUME, "D3@0 END", FIN, at(1, 17, NO_START), OK, "010203"},
            {"no start record, nor a line end", S1.substr(0, 16), CONSUME, "D3@0 END", FIN, at(1, 17, NO_START), OK,
             "010203"},
            {"an empty file", "", CONSUME, "END", FIN, at(1, 1, NO_START), OK},
            {"blank lines only", "\n\r\n  \n", CONSUME, "END", FIN, at(3, 3, NO_START), OK},
            {"no start record, only addresses read: silent", S1, SKIP, "D3@0 END", FIN, "", OK},
            {"the line after the start record is ignored, a data record too", S9 + S1, CONSUME, "END", FIN,
             at(2, 1, "1 LINE AFTER THE START RECORD IS IGNORED"), OK},
            {"the lines after it are counted without the blank ones and told at the first",
             S9 + "\n\r\n  S4 what\r\n\n\n:00000001FF\nS1\n\n", CONSUME, "END", FIN,
             at(4, 3, "3 LINES AFTER THE START RECORD ARE IGNORED"), OK},
            {"blank lines alone after it are not told", S9 + "\n \r\n\t\n", CONSUME, "END", FIN, "", OK},
            {"lines after it, only addresses read: silent", S9 + "junk\n", SKIP, "END", FIN, "", OK},
            {"a line that is not an S-record", S1 + ":00000001FF\n", EITHER, "D3@0 ", "",
             at(2, 1, "THE LINE IS NOT AN S-RECORD: IT BEGINS WITH ':'"), FAIL},
            {"a lower-case mark is not one", "  s9030000fc\n", EITHER, "", "",
             at(1, 3, "THE LINE IS NOT AN S-RECORD: IT BEGINS WITH 's'"), FAIL},
            {"a raw byte is named by its value", S1 + "\x01S9030000FC\n", EITHER, "D3@0 ", "",
             at(2, 1, "THE LINE IS NOT AN S-RECORD: IT BEGINS WITH BYTE 01"), FAIL},
            {"type S4", S1 + "S4030000FC\n", EITHER, "D3@0 ", "", at(2, 2, "RECORD TYPE S4" + NOT_TYPE), FAIL},
            {"type SX", "SX030000FC\n", EITHER, "", "", at(1, 2, "RECORD TYPE SX" + NOT_TYPE), FAIL},
            {"a type that is a raw byte",
             "S\x7F"
             "030000FC\n",
             EITHER, "", "", at(1, 2, "RECORD TYPE BYTE 7F" + NOT_TYPE), FAIL},
            {"the line ends after the mark", "S\r\n" + S9, EITHER, "", "", at(1, 2, LINE_ENDS), FAIL},
            {"the file ends after the mark", "S", EITHER, "", FIN, at(1, 2, FILE_ENDS), FAIL},
            {"a count too small for the address and checksum", "S1020000FD\n" + S9, EITHER, "", "",
             at(1, 3, "RECORD COUNT 02 IS TOO SMALL FOR 2 ADDRESS BYTES AND THE CHECKSUM"), FAIL},
            {"and for four address bytes", S1 + "S30400000000FB\n", EITHER, "D3@0 ", "",
             at(2, 3, "RECORD COUNT 04 IS TOO SMALL FOR 4 ADDRESS BYTES AND THE CHECKSUM"), FAIL},
            {"a count one too large: the line ends before it", "S1070000010203F3\n" + S9, CONSUME, "D4@0 ", "",
             at(1, 17, LINE_ENDS), FAIL},
            {"the line ends inside the data", "S10700000102\r\n" + S9, CONSUME, "D4@0 ", "", at(1, 13, LINE_ENDS),
             FAIL},
            {"the line ends in the middle of a pair", "S1070000010\n" + S9, CONSUME, "D4@0 ", "", at(1, 12, LINE_ENDS),
             FAIL},
            {"the line ends inside the header", "S10600\n" + S9, EITHER, "", "", at(1, 7, LINE_ENDS), FAIL},
            {"a count too large, only addresses read: the record is skipped", "S1070000010203F3\n" + S9, SKIP,
             "D4@0 END", FIN, "", OK},
            {"the file ends inside the data", "S10700000102", CONSUME, "D4@0 ", FIN, at(1, 13, FILE_ENDS), FAIL},
            {"the last line ends inside the data", "S10700000102\n", CONSUME, "D4@0 ", FIN, at(1, 13, LINE_ENDS), FAIL},
            {"the file ends inside the header", "S1060", EITHER, "", FIN, at(1, 6, FILE_ENDS), FAIL},
            {"a count one too small: a wrong checksum and characters after it", "S1050000010203F3\n" + S9, CONSUME,
             "D2@0 C ", BAD,
             at(1, 13, "RECORD CHECKSUM IS 03, ITS BYTES NEED F7") +
                 at(1, 15, "CHARACTERS FOLLOW THE RECORD'S CHECKSUM; ITS COUNT IS 05"),
             FAIL},
            {"characters after a blank after the checksum", "S1060000010203F3 ;x\n" + S9, CONSUME, "D3@0 ", "",
             at(1, 18, "CHARACTERS FOLLOW THE RECORD'S CHECKSUM; ITS COUNT IS 06"), FAIL},
            {"a data digit that is not hex", "S1060000G10203F3\n" + S9, CONSUME, "D3@0 ", "",
             at(1, 9, "'G' IS NOT A HEX DIGIT"), FAIL},
            {"a data digit that is not hex, only addresses read: the record is skipped", "S1060000G10203F3\n" + S9,
             SKIP, "D3@0 END", FIN, "", OK},
            {"a checksum digit that is not hex", "S1060000010203Fg\n" + S9, CONSUME, "D3@0 ", "",
             at(1, 16, "'g' IS NOT A HEX DIGIT"), FAIL},
            {"an address digit that is not hex", "S10600G0010203F3\n" + S9, EITHER, "", "",
             at(1, 7, "'G' IS NOT A HEX DIGIT"), FAIL},
            {"a count digit that is a raw byte",
             "S1\x01"
             "60000010203F3\n" +
                 S9,
             EITHER, "", "", at(1, 3, "BYTE 01 IS NOT A HEX DIGIT"), FAIL},
        });
}

TEST(SRecordWalk, ACountRecordIsLocatedWhateverFollowsItsHeader) {
    // The count is compared once the record has been read to its line end,
    // which can lie well past its first character.
    TempDir dir;
    const std::string name = dir.file("in.s19");
    auto at = [&](int line, int column, const std::string& text) { return location(name, line, column, text); };
    // The second case gives an S5 record 40 surplus bytes, which its count byte (2 + 40 + 1 = 2B)
    // and its checksum cover. The line is 90 characters long, so with a buffer of 1 to 3 bytes its
    // start is long gone when the count is compared, yet column 1 must be reported.
    check_walks(dir,
                {
                    {"blanks after the checksum", S1 + "S604010000FA" + std::string(60, ' ') + "\n" + S9, CONSUME,
                     "D3@0 K END", FIN, at(2, 1, "RECORD COUNT IS 65536, THE FILE HAS 1 DATA RECORDS"), OK, "010203"},
                    {"bytes after the count", S1 + srec(5, 2, std::vector<unsigned char>(40, 0xA5)) + S9, CONSUME,
                     "D3@0 K END", FIN, at(2, 1, "RECORD COUNT IS 2, THE FILE HAS 1 DATA RECORDS"), OK, "010203"},
                });
}

// Whole runs in-process.

using test::BANNER;
// Expected only in runs whose size is the automatic "A". They read the input twice, first for
// addresses and then for data, which is why faults seen only when data is read are still told
// once.
const std::string SCAN = "\nREADING FILE TO DETERMINE SIZE.";
const std::string REPORTS = "\nZUMAROK.EXE REPORTS ADDRESSES OF OBJECT CODE.";
// With the size given as a number there is no pre-scan, so neither its text nor the name of the
// format appears.
const std::string EXPLICIT = BANNER + "\n\n" + REPORTS;
const std::string USAGE = test::USAGE;

// What a run with an automatic size prints up to the build, the pre-scan
// naming `format` and the size ("33, or 0.0K").
std::string automatic(const std::string& format, const std::string& size) {
    // The finish message here belongs to the pre-scan; report() brings the one for the conversion.
    return BANNER + SCAN + FIN + format + "FILE SIZE=" + size + "." + "\n" + REPORTS;
}

// The source range is printed in lower-case hex and the written range in upper case, as in
// "fffffff0" beside "1FF0". The first holds addresses from the input, the second offsets in the
// image, so callers must pass the digits in the right case.
std::string report(const char* source_low, const char* source_high, const char* written_low, const char* written_high) {
    return FIN + " NOW WRITING!\nALL NUMERIC DATA IN HEXADECIMAL.\nADDRESS RANGE OF SOURCE FILE WAS " + source_low +
           " TO " + source_high + ".\nDATA/PROGRAM WRITTEN INTO BUFFER/DEVICE FROM " + written_low + " TO " +
           written_high + ".";
}

// The writer's and the verifier's lines for the image file `name` that
// holds `bytes`.
std::string verified(const std::string& name, const char* kilobytes, const std::string& bytes) {
    // The bytes are taken as unsigned char; as plain char, values from 80 up could count as
    // negative. The sum is kept to 16 bits and printed without leading zeros: 01 02 03 gives "6".
    unsigned sum = 0;
    for (unsigned char byte : bytes) sum = (sum + byte) & 0xFFFFu;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", sum);
    // The same sum stands for the data and for the file read back, so this text is matched only if
    // both agree. The finish message in the middle comes from that second reading.
    return "\nOUTPUT FILE '" + name + "' IS " + kilobytes + "K LONG.\nCOMPARAING CHECKSUMS OF DATA SAVED WITH " + name +
           " " + FIN + "\n" + name + " VERIFIED, MODULO(16bit) CHECKSUMS: DATA=" + hex + ", FILE=" + hex;
}

// `size` zero bytes with `patches` (offset, bytes) laid over them.
std::string image(std::size_t size, const std::vector<std::pair<std::size_t, std::string>>& patches = {}) {
    // A patch must lie within the size: an offset past the end throws, and data running over the
    // end would lengthen the image. Patches written as literals end at their first zero byte, so
    // they cannot hold one.
    std::string bytes(size, '\0');
    for (const auto& [offset, data] : patches) bytes.replace(offset, data.size(), data);
    return bytes;
}

// A ROM dump of 1536 bytes: every byte value, the line ends, Ctrl-Z and an
// 'S' first, which binary input passes through unchanged.
const std::string DUMP = [] {
    // The five leading bytes are what a text reader might act on: a record mark of each text
    // format, a line end and Ctrl-Z. The hex escape stops at the colon, which is no hex digit.
    std::string bytes = "S\r\n\x1A:";
    // The length, not i, ends the loop, so 1536 - 5 = 1531 values follow. As 7 is odd, any 256
    // steps in a row run through all 256 byte values.
    for (int i = 0; bytes.size() < 0x600; ++i) bytes += static_cast<char>((i * 7 + 3) & 0xFF);
    return bytes;
}();

// Builds what one lane should hold: lane 1 of 2 is every(DUMP, 1, 2), 768 bytes. The step must not
// be 0, or the loop would not end.
std::string every(const std::string& bytes, std::size_t first, std::size_t step) {
    std::string picked;
    for (std::size_t i = first; i < bytes.size(); i += step) picked += bytes[i];
    return picked;
}

std::string swapped(std::string bytes) {
    // Testing i + 1 leaves the last byte of an odd length in place and keeps an empty string from
    // being indexed.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
    return bytes;
}

// The output and status are expected to be the same for both buffer sizes of check_runs. A status
// of 1 does not mean that nothing was written: a wrong checksum or count still leaves a finished
// image in `files`.
struct RunCase {
    const char* name;
    std::string input;  // written as PROG.S19, or kick.rom where the arguments name it
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
    // Every file that the run makes or changes beside its input, with its
    // contents. Each run finds "old" in PROG.bin: one that fails must leave
    // it so.
    std::vector<std::pair<std::string, std::string>> files;
};

std::string at(int line, int column, const std::string& text) { return location("PROG.S19", line, column, text); }

// Must differ from every image a case expects in PROG.bin, since check_runs takes a PROG.bin with
// these contents for one that was not written.
const std::string KEPT = "old";
// The last word of a run that leaves PROG.bin as it was.
const std::string AS_IT_WAS = "\nNO FILE WAS REPLACED: PROG.bin IS AS IT WAS\n";

void check_runs(const std::vector<RunCase>& cases) {
    for (const RunCase& c : cases) {
        // Three bytes is less than a record, so a run must give the same text and files when its
        // records are read in pieces.
        for (std::size_t buffer : {DEFAULT_BUFFER_SIZE, std::size_t{3}}) {
            SCOPED_TRACE(std::string(c.name) + ", buffer " + std::to_string(buffer));
            // A new directory for each run: files left by the first buffer size would otherwise be
            // counted as made by the second.
            TempDir dir;
            const bool binary = std::find(c.args.begin(), c.args.end(), "kick.rom") != c.args.end();
            const std::string input = binary ? "kick.rom" : "PROG.S19";
            dir.write(input, c.input);
            dir.write("PROG.bin", KEPT);
            const test::RunOutput got = test::run_in(dir, c.args, buffer);
            EXPECT_EQ(got.out, c.out);
            // test::ended is applied to the expected text, so cases can list messages with or
            // without a closing line break.
            EXPECT_EQ(got.err, test::ended(c.err));
            EXPECT_EQ(got.status, c.status);
            std::vector<std::pair<std::string, std::string>> files;
            for (const auto& entry : std::filesystem::directory_iterator(test::path_of(dir.path()))) {
                const std::string file = entry.path().filename().string();
                if (file == input) continue;
                if (file == "PROG.bin" && dir.read(file) == KEPT) continue;
                files.emplace_back(file, dir.read(file));
            }
            // A directory is listed in no fixed order. Sorting makes the comparison by position
            // possible, and it requires `files` in a case to be in name order, as k.0.bin before
            // k.1.bin.
            std::sort(files.begin(), files.end());
            EXPECT_EQ(files.size(), c.files.size());
            // The count is checked just above without stopping the run, so the loop is held to the
            // shorter list; a missing or extra file is then reported without reading past either
            // end.
            for (std::size_t i = 0; i < std::min(files.size(), c.files.size()); ++i) {
                EXPECT_EQ(files[i].first, c.files[i].first);
                // Compared as a bool so that a failure prints the file's name and not both
                // contents, which can be over a million bytes.
                EXPECT_TRUE(files[i].second == c.files[i].second) << files[i].first << " differs";
            }
        }
    }
}

// Three data records with 16, 24 and 32-bit addresses, which the S5 record counts; the header is
// not among them.
const std::string MIXED =
    S0 + srec(1, 0x2000, {1, 2, 3, 4}) + srec(2, 0x2010, {5}) + srec(3, 0x2020, {6}) + srec(5, 3) + srec(9, 0x2000);
// The image starts at 2000, so the last byte, at 2020, has offset 20 hex. That makes 33 bytes,
// with zeros in the gaps between records.
const std::string MIXED_IMAGE = image(33, {{0, "\x01\x02\x03\x04"}, {16, "\x05"}, {32, "\x06"}});
// The 16 bytes end exactly at FFFFFFFF, so the address after the last one no longer fits in 32
// bits; a range kept as an exclusive 32-bit end would wrap to 0.
const std::string TOP = srec(3, 0xFFFFFFF0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}) + srec(7, 0);
// The automatic start lies at FFFFE000, below the data: FFFFFFF0 - FFFFE000 = 1FF0, which puts the
// last byte at 1FFF and makes the image 8192 bytes long.
const std::string TOP_IMAGE =
    image(8192, {{0x1FF0, "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10"}});

TEST(SRecordRun, SRecords) {
    // A size of "1" gives 1024 bytes padded with zeros, while "A" ends the image at its last data
    // byte, 3 bytes for S1. Faults found in the conversion end in AS_IT_WAS, but a pre-scan or
    // option that fails stops before that message. The 64M case is one byte over: 0x4000000 + 1 =
    // 67108865.
    check_runs({
        {"the pre-scan names S-records; S0 is ignored and address widths mix",
         MIXED,
         {"PROG.S19", "0", "A", "A"},
         automatic("S-RECORDS.", "33, or 0.0K") + report("2000", "2020", "0", "20") +
             verified("PROG.bin", "0.0", MIXED_IMAGE),
         "",
         0,
         {{"PROG.bin", MIXED_IMAGE}}},
        {"blanks and line ends before the first 'S' are passed over",
         "\r\n \t\n" + S1 + S9,
         {"PROG.S19", "0", "0", "1"},
         EXPLICIT + report("0", "2", "0", "2") + verified("PROG.bin", "1.0", image(1024, {{0, "\x01\x02\x03"}})),
         "",
         0,
         {{"PROG.bin", image(1024, {{0, "\x01\x02\x03"}})}}},
        {"a wrong checksum: the image is written and verified, status 1",
         "S1060000010203F4\n" + S9,
         {"PROG.S19", "0", "0", "1"},
         EXPLICIT + BAD + report("0", "2", "0", "2") + verified("PROG.bin", "1.0", image(1024, {{0, "\x01\x02\x03"}})),
         at(1, 15, "RECORD CHECKSUM IS F4, ITS BYTES NEED F3"),
         1,
         {{"PROG.bin", image(1024, {{0, "\x01\x02\x03"}})}}},
        {"a wrong count: the image is written, status 1",
         S1 + srec(5, 2) + S9,
         {"PROG.S19", "0", "A", "A"},
         automatic("S-RECORDS.", "3, or 0.0K") + report("0", "2", "0", "2") +
             verified("PROG.bin", "0.0", "\x01\x02\x03"),
         at(2, 1, "RECORD COUNT IS 2, THE FILE HAS 1 DATA RECORDS"),
         1,
         {{"PROG.bin", "\x01\x02\x03"}}},
        {"no start record: the file converts, told once",
         S1,
         {"PROG.S19", "0", "A", "A"},
         automatic("S-RECORDS.", "3, or 0.0K") + report("0", "2", "0", "2") +
             verified("PROG.bin", "0.0", "\x01\x02\x03"),
         at(1, 17, NO_START),
         0,
         {{"PROG.bin", "\x01\x02\x03"}}},
        {"lines after the start record: ignored, told once",
         S1 + S9 + "junk\n\n" + srec(1, 0, {9}),
         {"PROG.S19", "0", "A", "A"},
         automatic("S-RECORDS.", "3, or 0.0K") + report("0", "2", "0", "2") +
             verified("PROG.bin", "0.0", "\x01\x02\x03"),
         at(3, 1, "2 LINES AFTER THE START RECORD ARE IGNORED"),
         0,
         {{"PROG.bin", "\x01\x02\x03"}}},
        {"a digit that is not hex stops the run before anything is replaced",
         S1 + "S1060003G10203F3\n" + S9,
         {"PROG.S19", "0", "0", "1"},
         EXPLICIT,
         at(2, 9, "'G' IS NOT A HEX DIGIT") + AS_IT_WAS,
         1,
         {}},
        {"and where the pre-scan passes over it",
         S1 + "S1060003G10203F3\n" + S9,
         {"PROG.S19", "0", "A", "A"},
         automatic("S-RECORDS.", "6, or 0.0K"),
         at(2, 9, "'G' IS NOT A HEX DIGIT") + AS_IT_WAS,
         1,
         {}},
        {"a type that is none stops the pre-scan",
         S1 + "S4030000FC\n",
         {"PROG.S19", "0", "A", "A"},
         BANNER + SCAN,
         at(2, 2, "RECORD TYPE S4" + NOT_TYPE) + "\nPROBLEM READING OR CAN'T OPEN INPUT FILE: PROG.S19",
         1,
         {}},
        {"a line that ends inside its record",
         S1 + "S1070003010203F3\n" + S9,
         {"PROG.S19", "0", "0", "1"},
         EXPLICIT,
         at(2, 17, LINE_ENDS) + AS_IT_WAS,
         1,
         {}},
        {"--format=srec reads a file that begins otherwise as S-records",
         ":00000001FF\n",
         {"--format=srec", "PROG.S19", "0", "0", "1"},
         EXPLICIT,
         at(1, 1, "THE LINE IS NOT AN S-RECORD: IT BEGINS WITH ':'") + AS_IT_WAS,
         1,
         {}},
        {"--format=ihex reads S-records as Intel HEX",
         S9,
         {"--format=ihex", "PROG.S19", "0", "0", "1"},
         EXPLICIT + test::repeat("\nDATA LOSS", 10) + FIN + "\nDATA LOSS\nSOURCE FILE ERROR ':'",
         at(1, 1, "10 STRAY CHARACTERS OUTSIDE A RECORD") + at(1, 11, "FILE ENDS WITHOUT AN END RECORD") + AS_IT_WAS,
         1,
         {}},
        {"a format that is none",
         S9,
         {"--format=x", "PROG.S19", "0", "0", "1"},
         "",
         "\nINVALID VALUE FOR --format: 'x'; IT IS ihex, srec OR binary" + USAGE,
         1,
         {}},
        {"--format=S19 is none either",
         S9,
         {"--format", "S19", "PROG.S19", "0", "0", "1"},
         "",
         "\nINVALID VALUE FOR --format: 'S19'; IT IS ihex, srec OR binary" + USAGE,
         1,
         {}},
        {"--base is for binary input only",
         S9,
         {"--format=srec", "--base=100", "PROG.S19", "0", "0", "1"},
         "",
         "\n--base NEEDS --format=binary" + USAGE,
         1,
         {}},
        {"addresses are unsigned 32-bit: the top of the space",
         TOP,
         {"PROG.S19", "0", "A", "A"},
         automatic("S-RECORDS.", "8192, or 8.0K") + report("fffffff0", "ffffffff", "1FF0", "1FFF") +
             verified("PROG.bin", "8.0", TOP_IMAGE),
         "",
         0,
         {{"PROG.bin", TOP_IMAGE}}},
        {"an image of S-records may hold more than 1048560 bytes",
         srec(3, 0, {1}) + srec(3, 0x100000, {2}) + srec(7, 0),
         {"PROG.S19", "0", "A", "A"},
         automatic("S-RECORDS.", "1048577, or 1024.0K") + report("0", "100000", "0", "100000") +
             verified("PROG.bin", "1024.0", image(0x100001, {{0, "\x01"}, {0x100000, "\x02"}})),
         "",
         0,
         {{"PROG.bin", image(0x100001, {{0, "\x01"}, {0x100000, "\x02"}})}}},
        {"but not more than 64M",
         srec(3, 0, {1}) + srec(3, 0x4000000, {2}) + srec(7, 0),
         {"PROG.S19", "0", "A", "A"},
         BANNER + SCAN + FIN + "S-RECORDS.FILE SIZE=67108865, or 65536.0K.\nINSUFFICIENT MEMORY",
         "\nAN IMAGE HOLDS AT MOST 67108864 BYTES; THIS ONE WOULD HOLD 67108865",
         1,
         {}},
    });
}

TEST(SRecordRun, RawBinary) {
    const std::string base = "--base=F80000";
    check_runs({
        {"the whole file",
         DUMP,
         {"--format=binary", "kick.rom", "0", "A", "A", "-o", "kick.bin"},
         automatic("BINARY.", "1536, or 1.5K") + report("0", "5ff", "0", "5FF") + verified("kick.bin", "1.5", DUMP),
         "",
         0,
         {{"kick.bin", DUMP}}},
        {"from the base on",
         DUMP,
         {"--format=binary", base, "kick.rom", "0", "A", "A", "-o", "kick.bin"},
         automatic("BINARY.", "1536, or 1.5K") + report("f80000", "f805ff", "0", "5FF") +
             verified("kick.bin", "1.5", DUMP),
         "",
         0,
         {{"kick.bin", DUMP}}},
        {"a window: a start and a size cut it",
         DUMP,
         {"--format=binary", base, "kick.rom", "0", "F80200", "1", "-o", "w.bin"},
         EXPLICIT + report("f80000", "f805ff", "0", "3FF") + verified("w.bin", "1.0", DUMP.substr(0x200)),
         location("kick.rom", 1, 1, "512 BYTES OF 1 RECORD LIE OUTSIDE THE IMAGE, FROM ADDRESS F80000"),
         0,
         {{"w.bin", DUMP.substr(0x200)}}},
        {"a window that the file runs past: as one record, it raises no written range's end, in any pieces",
         DUMP,
         {"--format=binary", base, "kick.rom", "0", "F80000", "1", "-o", "w.bin"},
         EXPLICIT + report("f80000", "f805ff", "0", "0") + verified("w.bin", "1.0", DUMP.substr(0, 0x400)),
         location("kick.rom", 1, 1, "512 BYTES OF 1 RECORD LIE OUTSIDE THE IMAGE, FROM ADDRESS F80400"),
         0,
         {{"w.bin", DUMP.substr(0, 0x400)}}},
        {"a 16-bit dump split into even and odd",
         DUMP,
         {"--format=binary", "--lanes=2", "kick.rom", "0", "A", "A", "-o", "k.bin"},
         automatic("BINARY.", "1536, or 1.5K") + report("0", "5ff", "0", "5FF") +
             "\nLANE 0 OF 2: IMAGE OFFSETS 0, 2, 4 ..." + verified("k.0.bin", "0.8", every(DUMP, 0, 2)) +
             "\nLANE 1 OF 2: IMAGE OFFSETS 1, 3, 5 ..." + verified("k.1.bin", "0.8", every(DUMP, 1, 2)),
         "",
         0,
         {{"k.0.bin", every(DUMP, 0, 2)}, {"k.1.bin", every(DUMP, 1, 2)}}},
        {"swapped",
         DUMP,
         {"--format=binary", "--swap=2", "kick.rom", "0", "A", "A", "-o", "s.bin"},
         automatic("BINARY.", "1536, or 1.5K") + report("0", "5ff", "0", "5FF") +
             verified("s.bin", "1.5", swapped(DUMP)),
         "",
         0,
         {{"s.bin", swapped(DUMP)}}},
        {"an empty file is told as a hex file without data",
         "",
         {"--format=binary", "kick.rom", "0", "A", "A"},
         BANNER + SCAN + FIN + "BINARY.FILE SIZE=-511999, or -500.0K.\nINSUFFICIENT MEMORY",
         "\nTHE FILE HOLDS NO DATA\n",
         1,
         {}},
        {"a file that runs past FFFFFFFF",
         DUMP,
         {"--format=binary", "--base=FFFFFC00", "kick.rom", "0", "A", "A"},
         BANNER + SCAN,
         location("kick.rom", 1, 1, "THE FILE RUNS PAST ADDRESS FFFFFFFF FROM THE BASE FFFFFC00") +
             "\nPROBLEM READING OR CAN'T OPEN INPUT FILE: kick.rom",
         1,
         {}},
        {"a file that runs past FFFFFFFF, converted: its bytes up to there are placed, in any pieces",
         DUMP,
         {"--format=binary", "--base=FFFFFC00", "kick.rom", "0", "0", "1"},
         EXPLICIT,
         location("kick.rom", 1, 1, "THE FILE RUNS PAST ADDRESS FFFFFFFF FROM THE BASE FFFFFC00") +
             location("kick.rom", 1, 1, "1024 BYTES OF 1 RECORD LIE OUTSIDE THE IMAGE, FROM ADDRESS FFFFFC00") +
             "\nNO FILE WAS WRITTEN",
         1,
         {}},
        {"--base without --format=binary",
         DUMP,
         {base, "kick.rom", "0", "A", "A"},
         "",
         "\n--base NEEDS --format=binary" + USAGE,
         1,
         {}},
        {"--base with nine digits",
         DUMP,
         {"--format=binary", "--base=100000000", "kick.rom", "0", "A", "A"},
         "",
         "\nINVALID VALUE FOR --base: '100000000'; IT IS A HEX ADDRESS OF AT MOST 8 DIGITS" + USAGE,
         1,
         {}},
    });
}

// The same records as Intel HEX and as S-records of every data type, on the
// same lines: every option must give the same run, but for the format's name
// in the size line.
TEST(SRecordRun, RunAsTheSameRecordsInIntelHexDo) {
    struct Rec {
        unsigned address;
        int count;
    };
    // The records are out of order, one has no data, and one is long at 200 bytes. None overlap:
    // the long one ends at 20E7, before 2105. Several of the windows below leave part of them
    // outside.
    const Rec recs[] = {{0x2300, 16}, {0x2000, 5}, {0x2105, 32}, {0x2010, 1}, {0x2FFE, 2}, {0x2200, 0}, {0x2020, 200}};
    std::string hex;
    std::string srecords = S0;
    int type = 1;
    for (const Rec& r : recs) {
        std::vector<unsigned char> data;
        // Each byte depends on its own record's address and its place there, so data put at a
        // wrong offset changes the image: the record at 2000 holds 00 03 06 09 0C.
        for (int i = 0; i < r.count; ++i)
            data.push_back(static_cast<unsigned char>(r.address + 3 * static_cast<unsigned>(i)));
        hex += test::record(0, r.address, data);
        srecords += srec(type, r.address, data);
        // Steps 1, 2, 3 and back to 1, so seven records use S1, S2 and S3 at least twice each.
        type = type % 3 + 1;
    }
    hex += ":00000001FF\n";
    // The header stands where the Intel file has nothing: the data records
    // sit one line lower, as the end record does.
    hex = "\n" + hex;
    // The count is 7 because the record without data is a data record too. A wrong count would be
    // told on the error output, which the Intel file has no match for.
    srecords += srec(5, std::size(recs)) + srec(9, 0x2000);
    const std::vector<std::vector<std::string>> option_sets = {
        {"0", "A", "A"},
        {"1000", "2000", "8"},
        {"0", "2100", "1"},
        {"0", "2008", "A"},
        {"--fill=E5", "0", "A", "A"},
        {"--lanes=2", "--lane-width=2", "0", "A", "A"},
        {"--lanes=4", "0", "2000", "16"},
        {"--swap=4", "0", "A", "A"},
        {"--map", "0", "0", "16"},
        {"-o", "rom.img", "0", "2000", "1"},
    };
    auto replace_all = [](std::string text, const std::string& from, const std::string& to) {
        // Moving on by the length of the new text keeps a replacement from being searched again,
        // which would not end if it contained `from`. An empty `from` must not be passed.
        for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
            text.replace(at, from.size(), to);
        return text;
    };
    for (const std::vector<std::string>& options : option_sets) {
        std::string shown;
        for (const std::string& option : options) shown += " " + option;
        for (std::size_t buffer : {DEFAULT_BUFFER_SIZE, std::size_t{3}}) {
            SCOPED_TRACE(shown + ", buffer " + std::to_string(buffer));
            TempDir intel_dir;
            TempDir srec_dir;
            intel_dir.write("PROG.HEX", hex);
            srec_dir.write("PROG.S19", srecords);
            std::vector<std::string> intel_args = options;
            std::vector<std::string> srec_args = options;
            // The file name belongs after the options but before the numbers, so it goes in front
            // of the first argument without a dash. "rom.img" is passed over as the value of -o:
            // the result is -o rom.img PROG.HEX 0 2000 1.
            const auto first_argument = std::find_if(
                options.begin(), options.end(), [](const std::string& o) { return o[0] != '-' && o != "rom.img"; });
            // Kept as a distance because the iterator belongs to `options`, while the insertions
            // are made in two copies of it.
            const auto offset = first_argument - options.begin();
            intel_args.insert(intel_args.begin() + offset, "PROG.HEX");
            srec_args.insert(srec_args.begin() + offset, "PROG.S19");
            const test::RunOutput intel = test::run_in(intel_dir, intel_args, buffer);
            const test::RunOutput srecord = test::run_in(srec_dir, srec_args, buffer);
            // Without this, two runs that fail in the same way would count as equal.
            EXPECT_EQ(intel.status, 0) << intel.out << intel.err;
            // The name is printed only with an automatic size. For the other option sets nothing
            // is replaced and the outputs must be equal as they are.
            EXPECT_EQ(srecord.out, replace_all(intel.out, "INTEL HEX.", "S-RECORDS."));
            // Only the file name before a location is exchanged, so line and column must agree
            // between the two formats.
            EXPECT_EQ(srecord.err, replace_all(intel.err, "PROG.HEX:", "PROG.S19:"));
            EXPECT_EQ(srecord.status, intel.status);
            int images = 0;
            for (const auto& entry : std::filesystem::directory_iterator(test::path_of(intel_dir.path()))) {
                const std::string file = entry.path().filename().string();
                if (file == "PROG.HEX") continue;
                ++images;
                ASSERT_TRUE(srec_dir.exists(file)) << file;
                EXPECT_TRUE(srec_dir.read(file) == intel_dir.read(file)) << file << " differs";
            }
            // Keeps the comparison from passing with nothing compared, if neither run had left an
            // image.
            EXPECT_GT(images, 0);
            // The loop above looks only at the Intel run's files. This count also finds files that
            // the S-record run alone made; the 1 is its input, PROG.S19.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(test::path_of(srec_dir.path())),
                                    std::filesystem::directory_iterator{}),
                      images + 1);
        }
    }
}

// Data that replaces earlier data is told at the first byte that replaces,
// as Intel HEX tells it.
TEST(SRecordRun, ReplacedDataIsToldAtItsFirstByte) {
    // The first case writes 0 to 3 and then 2 to 5, so only the bytes at 2 and 3 are replaced, and
    // S1 data starts at column 9. In the second, S3 data starts at column 13 and address 4 is the
    // third byte of a record at 2: 13 + 2 * 2 = 17. The later data stays in the image and the
    // status is still 0.
    check_runs({
        {"16-bit addresses",
         srec(1, 0, {1, 2, 3, 4}) + srec(1, 2, {0xAA, 0xBB, 0xCC, 0xDD}) + S9,
         {"PROG.S19", "0", "0", "1"},
         EXPLICIT + report("0", "5", "0", "5") +
             verified("PROG.bin", "1.0", image(1024, {{0, "\x01\x02\xAA\xBB\xCC\xDD"}})),
         at(2, 9, "2 BYTES OF 1 RECORD REPLACE EARLIER DATA, FROM ADDRESS 2"),
         0,
         {{"PROG.bin", image(1024, {{0, "\x01\x02\xAA\xBB\xCC\xDD"}})}}},
        {"32-bit addresses, the replaced bytes inside the record",
         srec(3, 4, {1, 2}) + srec(3, 2, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE}) + S9,
         {"PROG.S19", "0", "0", "1"},
         EXPLICIT + report("2", "6", "2", "6") +
             verified("PROG.bin", "1.0", image(1024, {{2, "\xAA\xBB\xCC\xDD\xEE"}})),
         at(2, 17, "2 BYTES OF 1 RECORD REPLACE EARLIER DATA, FROM ADDRESS 4"),
         0,
         {{"PROG.bin", image(1024, {{2, "\xAA\xBB\xCC\xDD\xEE"}})}}},
    });
}

}  // namespace
}  // namespace zumarok
