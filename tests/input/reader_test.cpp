// The buffered reader: text and binary mode, hex pairs, the end of input.
// Every case runs through several buffer sizes so that CR LF pairs and marks
// fall on fill boundaries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/reader.h"
#include "support.h"

namespace zumarok {
namespace {

using test::Capture;
using test::TempDir;

const std::size_t BUFFER_SIZES[] = {1, 2, 3, 5, DEFAULT_BUFFER_SIZE};
const char* const FINISHED = "\nFINISHED READING INPUT FILE. ";
constexpr int E = END_OF_INPUT;

struct CharCase {
    const char* name;
    std::string bytes;
    Mode mode;
    std::vector<int> expected;  // up to and including END_OF_INPUT
};

TEST(Reader, DeliversCharactersInTextAndBinaryMode) {
    const CharCase cases[] = {
        {"crlf reads as lf", "AB\r\nC", Mode::TEXT, {'A', 'B', '\n', 'C', E}},
        {"lone cr is kept", "A\rB", Mode::TEXT, {'A', '\r', 'B', E}},
        {"cr before crlf", "\r\r\n", Mode::TEXT, {'\r', '\n', E}},
        {"cr at the very end", "A\r", Mode::TEXT, {'A', '\r', E}},
        {"lf cr stays two", "\n\rx", Mode::TEXT, {'\n', '\r', 'x', E}},
        {"ctrl-z ends the file",
         std::string("AB\x1A"
                     "CD",
                     5),
         Mode::TEXT,
         {'A', 'B', E}},
        {"cr before ctrl-z", "\r\x1A\n", Mode::TEXT, {'\r', E}},
        {"empty file", "", Mode::TEXT, {E}},
        {"nul and high bytes", std::string("\0\xff", 2), Mode::TEXT, {0, 255, E}},
        {"binary keeps every byte", "A\r\n\x1A\r", Mode::BINARY, {'A', '\r', '\n', 0x1A, '\r', E}},
    };
    TempDir dir;
    for (const CharCase& c : cases) {
        dir.write("in", c.bytes);
        for (std::size_t size : BUFFER_SIZES) {
            SCOPED_TRACE(std::string(c.name) + ", buffer " + std::to_string(size));
            Capture capture;
            InputStream in(size);
    in.report_to(capture.diagnostics());
            ASSERT_TRUE(in.open(dir.file("in").c_str(), c.mode));
            std::vector<int> got;
            do got.push_back(in.read_char());
            while (got.back() != E && got.size() < 64);
            EXPECT_EQ(got, c.expected);
            // Later reads stay at the end and print nothing more.
            EXPECT_EQ(in.read_char(), E);
            EXPECT_EQ(in.read_hex_byte(), E);
            EXPECT_FALSE(in.is_open());
            EXPECT_EQ(capture.out(), FINISHED);
        }
    }
}

TEST(Reader, ReadsHexPairsAndKeepsTheRecordSum) {
    struct PairCase {
        std::string text;
        std::vector<int> values;
        unsigned sum;
    };
    const PairCase cases[] = {
        {"3A", {58, E}, 58},
        {"FF01", {255, 1, E}, 256},
        {"ff0a", {255, 10, E}, 265},       // lower case reads like upper case
        {"\n0:0", {-608, 48, E}, 0xFDD0},  // LF is -38, ':' is 3; the sum wraps at 16 bits
        {"G0zz", {256, 16 * 67 + 67, E}, 256 + 1139},
        {"F", {E}, 0},  // the second character ends the input
        {"", {E}, 0},
        {"7\r\n7", {16 * 7 - 38, E}, 16 * 7 - 38},
        // Text mode in the middle of a run of pairs.
        {"41"
         "4\r\n"
         "42",
         {0x41, 16 * 4 - 38, 0x42, E},
         0x41 + 26 + 0x42},
        {"41"
         "4\r"
         "42",
         {0x41, 16 * 4 + 13 - 48, 0x42, E},
         0x41 + 29 + 0x42},
        {std::string("414\x1A"
                     "42"),
         {0x41, E},
         0x41},
        {std::string("41\x1A"
                     "42"),
         {0x41, E},
         0x41},
        {"FFFF", {255, 255, E}, 510},
        {std::string("\xff"
                     "0"
                     "0\xff"),
         {16 * (255 - 55), 255 - 55, E},
         16 * 200 + 200},  // raw 0xFF bytes
    };
    TempDir dir;
    for (const PairCase& c : cases) {
        dir.write("in", c.text);
        for (std::size_t size : BUFFER_SIZES) {
            SCOPED_TRACE("'" + c.text + "', buffer " + std::to_string(size));
            Capture capture;
            InputStream in(size);
    in.report_to(capture.diagnostics());
            ASSERT_TRUE(in.open(dir.file("in").c_str(), Mode::TEXT));
            std::vector<int> got;
            do got.push_back(in.read_hex_byte());
            while (got.back() != E && got.size() < 16);
            EXPECT_EQ(got, c.values);
            EXPECT_EQ(in.record_sum, static_cast<std::uint16_t>(c.sum));
            EXPECT_EQ(capture.out(), FINISHED);

            // The same pairs read as a whole record at once.
            Capture again;
            InputStream record(size);
            record.report_to(again.diagnostics());
            ASSERT_TRUE(record.open(dir.file("in").c_str(), Mode::TEXT));
            int values[16] = {};
            const int n = record.read_hex_bytes(values, 16);
            EXPECT_EQ(std::vector<int>(values, values + n), std::vector<int>(c.values.begin(), c.values.end() - 1));
            EXPECT_EQ(record.record_sum, static_cast<std::uint16_t>(c.sum));
        }
    }
}

// A run of pairs read at once, which goes eight characters at a time where
// none needs text-mode treatment, gives what reading them pair by pair
// gives: with a character that does need it, or one just above those that
// do, at every place of the run, in both modes.
TEST(Reader, PairsReadAtOnceMatchPairsReadOneByOne) {
    const std::string clean = "0123456789ABCDEFabcdef00FF7E5A3C";
    const std::string specials[] = {"\r\n", "\r", "\n", "\x1A", "\x1B", "\x19", "\x80", "\xFF", " "};
    TempDir dir;
    for (const std::string& special : specials) {
        for (std::size_t at = 0; at < clean.size(); ++at) {
            std::string text = clean;
            text.insert(at, special);
            dir.write("in", text);
            for (Mode mode : {Mode::TEXT, Mode::BINARY}) {
                SCOPED_TRACE("special " + std::to_string(static_cast<unsigned char>(special[0])) + " at " +
                             std::to_string(at) + (mode == Mode::TEXT ? ", text" : ", binary"));
                Capture capture;
                InputStream one;
    one.report_to(capture.diagnostics());
                ASSERT_TRUE(one.open(dir.file("in").c_str(), mode));
                std::vector<int> expected;
                for (int value; expected.size() < 20 && (value = one.read_hex_byte()) != E;) expected.push_back(value);
                InputStream all;
    all.report_to(capture.diagnostics());
                ASSERT_TRUE(all.open(dir.file("in").c_str(), mode));
                int values[20] = {};
                const int n = all.read_hex_bytes(values, 20);
                EXPECT_EQ(std::vector<int>(values, values + n), expected);
                EXPECT_EQ(all.record_sum, one.record_sum);
                EXPECT_EQ(all.read_char(), one.read_char());
            }
        }
    }
}

TEST(Reader, SkipsToTheMarkAndDrains) {
    TempDir dir;
    for (std::size_t size : BUFFER_SIZES) {
        SCOPED_TRACE("buffer " + std::to_string(size));
        Capture capture;
        InputStream in(size);
    in.report_to(capture.diagnostics());

        dir.write("in", "12\r\n34:X");
        ASSERT_TRUE(in.open(dir.file("in").c_str(), Mode::TEXT));
        EXPECT_TRUE(in.skip_past(':'));
        EXPECT_EQ(in.read_char(), 'X');
        EXPECT_FALSE(in.skip_past(':'));
        EXPECT_FALSE(in.is_open());

        dir.write("in", "12\x1A:34");  // the mark after a Ctrl-Z is never reached
        ASSERT_TRUE(in.open(dir.file("in").c_str(), Mode::TEXT));
        EXPECT_FALSE(in.skip_past(':'));

        dir.write("in", ":00000001FF\n\x1A more");
        ASSERT_TRUE(in.open(dir.file("in").c_str(), Mode::TEXT));
        in.drain();
        EXPECT_EQ(in.read_char(), E);
        EXPECT_EQ(capture.out(), std::string(FINISHED) + FINISHED + FINISHED);
    }
}

TEST(Reader, RefusesWhatCannotBeReadAsAFile) {
    TempDir dir;
    Capture capture;
    InputStream in;
    in.report_to(capture.diagnostics());
    EXPECT_FALSE(in.open(dir.file("missing").c_str(), Mode::TEXT));
    EXPECT_FALSE(in.open(dir.path().c_str(), Mode::TEXT));  // a directory
    EXPECT_EQ(in.read_char(), E);                           // nothing open reads as ended
    EXPECT_EQ(capture.out(), "");
}

}  // namespace
}  // namespace zumarok
