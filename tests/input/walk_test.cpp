// The record walk, driven with a consumer that records what it is handed.
#include <gtest/gtest.h>

#include <string>

#include "input/source.h"
#include "support.h"

namespace zumarok {
namespace {

using test::Capture;
using test::repeat;
using test::TempDir;

// Reads data and answers every data record with STORE, or only reads
// addresses and answers SKIP; logs the calls, a fault as C (checksum) or N
// (not a hex digit).
class RecordingConsumer final : public RecordConsumer {
public:
    // The one flag sets both answers, so a consumer that says it reads data also returns a STORE
    // placement, and one that does not returns an empty placement.
    explicit RecordingConsumer(bool store) : store_(store) {}
    // The walk's strictness hangs on this answer. With true the rows expect bad digits and
    // checksums to be reported; with false the same bytes pass silently, as ":0X00000041BE" does.
    bool reads_data() const override { return store_; }
    std::span<unsigned char> image() override { return bytes; }
    Placement data_record(int count, std::uint32_t address, const RecordPlace&) override {
        // Both numbers are logged in decimal, and the address already includes the segment base: a
        // segment value of 1000 hex gives 0x1000 * 16, so the record at offset 0 is logged as
        // D1@65536.
        log.append("D").append(std::to_string(count)).append("@").append(std::to_string(address)).append(" ");
        // After this answer the walk looks for the next mark, even inside the record's own data:
        // ":0400000041:00000001FF" gives D4@0 and then reaches the end record.
        if (!store_) return Placement{};
        return Placement{Placement::Kind::STORE, 0, 0};
    }
    // No row expects a P, so a walk that hands single bytes here, despite the STORE answer, fails
    // the comparison of the logs.
    void place(std::size_t, unsigned char, const RecordPlace&) override { log += "P "; }
    // Order and number both matter. A record with two bad digits, GZ, is expected to log a single
    // N, followed by the C of its checksum.
    void record_fault(RecordFault fault) override { log += fault == RecordFault::CHECKSUM ? "C " : "N "; }
    std::string log;
    unsigned char bytes[4] = {};

private:
    bool store_;
};

// The messages from here to BAD are expected on standard output. Each brings its own leading
// newline and none ends with one, so a row can join them with + in the order they are printed.
const std::string FIN = "\nFINISHED READING INPUT FILE. ";
// Rows expect one for each stray character, and the end of input can add another where a mark was
// being looked for: 25 strays and the end give 26. After a skipped data record neither is
// expected.
const std::string LOSS = "\nDATA LOSS";
const std::string NO_MARK = "\nSOURCE FILE ERROR ':'";
// Takes the place of NO_MARK once the 25 allowed strays are exceeded. The end of input counts as
// one more, so 25 strays and the end give this message, while 24 and the end give NO_MARK.
const std::string NOT_HEX = "\nSOURCE FILE ERROR OR NOT INTEL HEX FILE.";
// Goes with a C in the log; an N alone does not print it.
const std::string BAD = "\nBAD DATA! CHECKSUM ERROR!";
// Unlike the messages above, this one is expected on standard error, ahead of the location line.
const std::string ABORT = "\nABORTING! 'FILE TYPE' ERROR. NOT A INTEL HEX FILE";

// EITHER runs the row with both consumers and so claims that reading the data makes no difference
// to the log, the output or the result.
enum Consumer { CONSUME, SKIP, EITHER };

struct WalkCase {
    const char* name;
    std::string input;
    Consumer consumer;
    // Ends in END exactly when the walk reached an end record; the test adds that word itself.
    std::string log;
    std::string out;
    std::string err;
    WalkResult result;
};

const WalkResult OK = WalkResult::REACHED_END;
const WalkResult FAIL = WalkResult::WALK_FAILED;
const std::string END_RECORD = ":00000001FF";
const std::string DATA = ":0100000041BE";  // one byte 0x41 at 0

const std::string NO_END = "FILE ENDS WITHOUT AN END RECORD";
const std::string IN = "FILE ENDS IN THE RECORD'S ";
const std::string STRAYS = " STRAY CHARACTERS OUTSIDE A RECORD";
const std::string LIMIT = "MORE THAN 25 STRAY CHARACTERS BEFORE A RECORD MARK";
const std::string NOT_TYPE = " IS NOT ONE OF 00, 01 AND 02";
// Expected for types 03, 04 and 05 only; type 0A is refused without this hint.
const std::string I32HEX = "; --i32hex ACCEPTS IT";

TEST(Walk, FramingMessagesAndOutcomes) {
    TempDir dir;
    const std::string name = dir.file("in.hex");
    // The location line of a fault, as the walk prints it on standard error.
    auto at = [&](int line, int column, const std::string& text) {
        // Lines and columns count from 1. The leading newline lets a row join several locations
        // with +, in the order they are reported.
        return "\n" + name + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + text;
    };
    // Values of bad digits follow from the character codes: X counts as 88 - 55 = 33, hence D33,
    // and G0 as 16 * 16 = 256, hence TYPE=256. A line end inside a record is consumed as a digit
    // too, so the next record's mark and first digit become the checksum and its other nine
    // characters are strays. The literal "\x01" "0BE" is split because a hex escape takes in every
    // hex digit that follows it.
    const WalkCase cases[] = {
        {"blanks, tabs and CR LF are silent", "\r\n\t " + DATA + " \t\r\n\r\n" + END_RECORD + "\r\n", EITHER,
         "D1@0 END", FIN, "", OK},
        {"no end record after a consumed record", DATA + "\n", CONSUME, "D1@0 ", FIN + LOSS + NO_MARK,
         at(1, 14, NO_END), FAIL},
        {"no end record after a skipped record", DATA + "\n", SKIP, "D1@0 ", FIN + NO_MARK, at(1, 14, NO_END), FAIL},
        {"no end record after a segment record", ":020000021000EC\n", EITHER, "", FIN + LOSS + NO_MARK,
         at(1, 16, NO_END), FAIL},
        {"end in a segment checksum", ":020000021000", SKIP, "", FIN + LOSS + NO_MARK, at(1, 14, NO_END), FAIL},
        {"end in a segment checksum, data read", ":020000021000", CONSUME, "C ", FIN + BAD + LOSS + NO_MARK,
         at(1, 14, IN + "CHECKSUM, ITS BYTES NEED EC") + at(1, 14, NO_END), FAIL},
        {"end in a segment checksum's second digit", ":020000021000E", SKIP, "", FIN + LOSS + NO_MARK,
         at(1, 15, NO_END), FAIL},
        {"end in a segment checksum's second digit, data read", ":020000021000E", CONSUME, "C ",
         FIN + BAD + LOSS + NO_MARK, at(1, 15, IN + "CHECKSUM, ITS BYTES NEED EC") + at(1, 15, NO_END), FAIL},
        {"empty file", "", EITHER, "", FIN + LOSS + NO_MARK, at(1, 1, NO_END), FAIL},
        {"ctrl-z first", "\x1A" + END_RECORD, EITHER, "", FIN + LOSS + NO_MARK, at(1, 1, NO_END), FAIL},
        {"ctrl-z mid-file", DATA + "\n\x1A" + END_RECORD, CONSUME, "D1@0 ", FIN + LOSS + NO_MARK, at(1, 14, NO_END),
         FAIL},
        {"end after the mark", ":", EITHER, "", FIN + "\nSOURCE FILE ERROR 'COUNT'", at(1, 2, IN + "BYTE COUNT"), FAIL},
        {"end after the count", ":01", EITHER, "", FIN + "\nSOURCE FILE ERROR 'ADDR MSB'", at(1, 4, IN + "ADDRESS"),
         FAIL},
        {"end after the address msb", ":0100", EITHER, "", FIN + "\nSOURCE FILE ERROR 'ADDR LSB'",
         at(1, 6, IN + "ADDRESS"), FAIL},
        {"end after the address", ":010000", EITHER, "", FIN + "\nSOURCE FILE ERROR 'TYPE'", at(1, 8, IN + "TYPE"),
         FAIL},
        {"end in a segment value", ":02000002", EITHER, "", FIN + "\nSOURCE FILE ERROR 'EXTENDED ADDR MSB'",
         at(1, 10, IN + "SEGMENT ADDRESS"), FAIL},
        {"end in a segment value lsb", ":0200000210", EITHER, "", FIN + "\nSOURCE FILE ERROR 'EXTENDED ADDR LSB'",
         at(1, 12, IN + "SEGMENT ADDRESS"), FAIL},
        {"26 strays", repeat("x", 26) + END_RECORD, EITHER, "", repeat(LOSS, 26) + NOT_HEX,
         at(1, 1, "26" + STRAYS) + at(1, 26, LIMIT), FAIL},
        {"25 strays and the end", repeat("x", 25), EITHER, "", repeat(LOSS, 25) + FIN + LOSS + NOT_HEX,
         at(1, 1, "25" + STRAYS) + at(1, 26, LIMIT), FAIL},
        {"24 strays and the end", repeat("x", 24), EITHER, "", repeat(LOSS, 24) + FIN + LOSS + NO_MARK,
         at(1, 1, "24" + STRAYS) + at(1, 25, NO_END), FAIL},
        {"25 strays before each mark", repeat("x", 25) + DATA + repeat("#", 25) + END_RECORD, CONSUME, "D1@0 END",
         repeat(LOSS, 50) + FIN, at(1, 1, "25" + STRAYS) + at(1, 39, "25" + STRAYS), OK},
        {"type 03 refused", ":0400000310000000E9\n" + END_RECORD, EITHER, "", "\nTYPE=3",
         ABORT + at(1, 8, "RECORD TYPE 03" + NOT_TYPE + I32HEX), FAIL},
        {"type 04 refused", ":020000040000FA\n" + END_RECORD, EITHER, "", "\nTYPE=4",
         ABORT + at(1, 8, "RECORD TYPE 04" + NOT_TYPE + I32HEX), FAIL},
        {"type 05 refused", ":04000005000000CD2A\n" + END_RECORD, EITHER, "", "\nTYPE=5",
         ABORT + at(1, 8, "RECORD TYPE 05" + NOT_TYPE + I32HEX), FAIL},
        {"lower-case type 0a refused", ":0000000aF6\n" + END_RECORD, EITHER, "", "\nTYPE=10",
         ABORT + at(1, 8, "RECORD TYPE 0A" + NOT_TYPE), FAIL},
        {"segment base is added", ":020000021000ec\n" + DATA + "\n:02000002F000OC\n:00FFFF01FF\n", SKIP,
         "D1@65536 END", FIN, "", OK},
        {"segment base is added, its digits and checksums checked where data is read",
         ":020000021000ec\n" + DATA + "\n:02000002F000OC\n:00FFFF01FF\n", CONSUME, "D1@65536 N C END", BAD + FIN,
         at(3, 14, "'O' IS NOT A HEX DIGIT") + at(3, 14, "RECORD CHECKSUM IS NOT A HEX PAIR, ITS BYTES NEED 0C"), OK},
        {"segment record with count 4", ":04000002100000AA55\n" + END_RECORD, SKIP, "END", repeat(LOSS, 4) + FIN,
         at(1, 16, "4" + STRAYS), OK},
        {"segment record with count 4, data read", ":04000002100000AA55\n" + END_RECORD, CONSUME, "C END",
         BAD + repeat(LOSS, 4) + FIN, at(1, 14, "RECORD CHECKSUM IS 00, ITS BYTES NEED EA") + at(1, 16, "4" + STRAYS),
         OK},
        {"a data digit that is not hex, once a record", ":01000000GZBE\n" + END_RECORD, CONSUME, "D1@0 N C END",
         BAD + FIN, at(1, 10, "'G' IS NOT A HEX DIGIT") + at(1, 12, "RECORD CHECKSUM IS BE, ITS BYTES NEED DC"), OK},
        {"a raw byte is named by its value", ":01000000\x01" "0BE\n" + END_RECORD, CONSUME, "D1@0 N C END",
         BAD + FIN, at(1, 10, "BYTE 01 IS NOT A HEX DIGIT") + at(1, 12, "RECORD CHECKSUM IS BE, ITS BYTES NEED EF"),
         OK},
        {"a count digit that is not hex, before the header ends", ":0X00000041BE\n" + END_RECORD, CONSUME,
         "N D33@0 ", FIN + "\nSOURCE FILE ERROR 'DATA'", at(1, 3, "'X' IS NOT A HEX DIGIT") + at(2, 12, IN + "DATA"),
         FAIL},
        {"the line ends inside a record", ":02000000410\n" + END_RECORD + "\n", CONSUME, "D2@0 N C ",
         BAD + repeat(LOSS, 9) + FIN + LOSS + NO_MARK,
         at(1, 13, "THE LINE ENDS INSIDE THE RECORD") + at(2, 1, "RECORD CHECKSUM IS 30, ITS BYTES NEED E3") +
             at(2, 3, "9" + STRAYS) + at(2, 12, NO_END),
         FAIL},
        {"a type that is not a hex pair is told as a type", ":000000G0\n", CONSUME, "", "\nTYPE=256",
         ABORT + at(1, 8, "RECORD TYPE IS NOT A HEX PAIR"), FAIL},
        {"digits are not checked where only addresses are read", ":0X00000041BE\n" + END_RECORD, SKIP, "D33@0 END",
         FIN, "", OK},
        {"records after the end are ignored", END_RECORD + "\n" + DATA + "\n:02000004zz\nxyz", EITHER, "END", FIN, "",
         OK},
        {"end record without checksum", ":00000001", EITHER, "END", FIN, "", OK},
        {"text after a consumed record is stray", DATA + "xy\n" + END_RECORD, CONSUME, "D1@0 END", LOSS + LOSS + FIN,
         at(1, 14, "2" + STRAYS), OK},
        {"text after a skipped record is skipped", DATA + "xy\n" + END_RECORD, SKIP, "D1@0 END", FIN, "", OK},
        {"a mark inside skipped data", ":0400000041:00000001FF", SKIP, "D4@0 END", FIN, "", OK},
    };
    for (const WalkCase& c : cases) {
        dir.write("in.hex", c.input);
        for (bool consume : {true, false}) {
            // Runs only the consumer the row names; EITHER passes for both.
            if ((c.consumer == CONSUME && !consume) || (c.consumer == SKIP && consume)) continue;
            // The tiny buffers put refills between the two digits of a pair, between CR and LF and
            // right after a mark. The expectations are the same for every size, so a result that
            // depends on where a buffer ends shows up here.
            for (std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{3}, DEFAULT_BUFFER_SIZE}) {
                SCOPED_TRACE(std::string(c.name) + (consume ? ", consumed" : ", skipped") + ", buffer " +
                             std::to_string(size));
                // A new capture, stream and consumer for each run keep text and state of one run
                // out of the next one's comparison.
                Capture capture;
                InputStream in(size);
    in.report_to(capture.diagnostics(name));
                // Without an open file the comparisons below mean nothing, so a failure here ends
                // the whole test, not just this row.
                ASSERT_TRUE(in.open(name.c_str(), Mode::TEXT));
                RecordingConsumer consumer(consume);
                // A default Conversion is what the rows refusing types 03, 04 and 05 depend on.
                const WalkResult result = read_intel_hex(in, capture.diagnostics(name), consumer, Conversion{});
                if (result == WalkResult::REACHED_END) consumer.log += "END";
                EXPECT_EQ(result, c.result);
                EXPECT_EQ(consumer.log, c.log);
                EXPECT_EQ(capture.out(), c.out);
                EXPECT_EQ(capture.err(), c.err);
            }
        }
    }
}

}  // namespace
}  // namespace zumarok
