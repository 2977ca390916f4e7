// Pairs read many at a time give what the reader gives a character at a
// time: a run of pairs read with a buffer of one byte never takes a block,
// so it is the reference for the same run read with larger buffers, by
// table and at random; and whole conversions print and write the same with
// any buffer, whatever character spoils a record wherever in it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "input/reader.h"
#include "support.h"

namespace zumarok {
namespace {

using test::TempDir;

// Where pairs are read from: 7 holds no block of 16 pairs, 40 cuts some,
// the default holds them all.
const std::size_t BUFFER_SIZES[] = {7, 40, DEFAULT_BUFFER_SIZE};

// Characters that a fast path must not take for hex digits, or must leave
// to the character-at-a-time path: high bytes whose low seven bits are a
// digit or a letter among them.
const std::string SPECIALS[] = {
    "G",    "g", "/",  ":",    "@",    "`",    "S",    "\r",   "\n",  "\r\n", std::string(1, '\0'),
    "\x1A", " ", "\t", "\x80", "\xB0", "\xB9", "\xC1", "\xE6", "\xFF"};

// What one call of read_hex_bytes into bytes gives, and the state of the
// stream after it.
struct Outcome {
    int got = 0;
    std::vector<unsigned char> values;
    std::uint16_t sum = 0;
    int bad_c = 0;
    int bad_back = 0;
    std::uint64_t offset = 0;
    int next = 0;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "got " << o.got << " sum " << o.sum << " bad " << o.bad_c << "/" << o.bad_back << " offset " << o.offset
        << " next " << o.next << " values";
    for (unsigned char v : o.values) *os << ' ' << static_cast<unsigned>(v);
}

// Reads `calls` runs of `n` pairs from `path`, after its first character,
// which fills the buffer as a record's mark does; bytes the reads do not
// reach keep a mark, so that a block that is refused is seen to write
// nothing.
std::vector<Outcome> read_runs(const std::string& path, std::size_t buffer, Mode mode, bool watch, int n, int calls) {
    InputStream in(buffer);
    std::vector<Outcome> outcomes;
    if (!in.open(path.c_str(), mode)) return outcomes;
    (void)in.read_char();
    for (int call = 0; call < calls; ++call) {
        Outcome o;
        in.record_sum = 0;
        in.watch_digits(watch);
        o.values.assign(static_cast<std::size_t>(n) + 8, 0xA5);
        o.got = in.read_hex_bytes(o.values.data(), n);
        o.sum = in.record_sum;
        const InputStream::BadDigit bad = in.take_bad_digit();
        o.bad_c = bad.c;
        o.bad_back = bad.back;
        // Where an end has been met, the offset depends on the buffer.
        o.offset = in.is_open() ? in.offset() : 0;
        outcomes.push_back(o);
    }
    outcomes.back().next = in.read_char();
    return outcomes;
}

void expect_same_as_one_byte_buffer(const std::string& path, Mode mode, bool watch, int n, int calls) {
    const std::vector<Outcome> expected = read_runs(path, 1, mode, watch, n, calls);
    for (std::size_t buffer : BUFFER_SIZES) {
        SCOPED_TRACE("buffer " + std::to_string(buffer));
        EXPECT_EQ(read_runs(path, buffer, mode, watch, n, calls), expected);
    }
}

TEST(BlockPairs, EverySpecialCharacterAtEveryPlaceOfARun) {
    // Both cases of every digit, in every lane of the blocks.
    const std::string clean = "0123456789ABCDEFabcdef00FF7E5A3C9f8E1d2C3b4A5f6E7d8C9bAaBf0E1D2c";
    TempDir dir;
    const std::string path = dir.file("in");
    for (const std::string& special : SPECIALS) {
        for (std::size_t at = 0; at <= clean.size(); ++at) {
            std::string text = ":" + clean;
            text.insert(at + 1, special);
            dir.write("in", text);
            for (Mode mode : {Mode::TEXT, Mode::BINARY}) {
                SCOPED_TRACE(test::shown_bytes(text) + (mode == Mode::TEXT ? ", text" : ", binary"));
                expect_same_as_one_byte_buffer(path, mode, true, 34, 1);
            }
        }
    }
}

TEST(BlockPairs, RandomRunsMatchTheOneByteBuffer) {
    std::mt19937 random(1987);
    TempDir dir;
    const std::string path = dir.file("in");
    const std::string digits = "0123456789ABCDEFabcdef";
    for (int round = 0; round < 1000; ++round) {
        // A mark, then mostly digits; now and then any byte at all.
        std::string text = ":";
        for (std::size_t length = random() % 160; length > 0; --length)
            text += random() % 24 == 0 ? static_cast<char>(random() % 256) : digits[random() % digits.size()];
        dir.write("in", text);
        const Mode mode = random() % 2 == 0 ? Mode::TEXT : Mode::BINARY;
        const bool watch = random() % 4 != 0;
        const int n = static_cast<int>(random() % 50);
        SCOPED_TRACE(test::shown_bytes(text) + ", n " + std::to_string(n) +
                     (mode == Mode::TEXT ? ", text" : ", binary") + (watch ? ", watched" : ""));
        expect_same_as_one_byte_buffer(path, mode, watch, n, 3);
    }
}

// One S-record, its line ended as objcopy ends it.
std::string srecord(unsigned address, const std::vector<unsigned char>& data) {
    unsigned sum = static_cast<unsigned>(data.size()) + 3 + (address >> 8) + (address & 0xFF);
    char text[16];
    std::snprintf(text, sizeof text, "S1%02X%04X", static_cast<unsigned>(data.size()) + 3, address);
    std::string line = text;
    for (unsigned char byte : data) {
        std::snprintf(text, sizeof text, "%02X", byte);
        line += text;
        sum += byte;
    }
    std::snprintf(text, sizeof text, "%02X\r\n", ~sum & 0xFF);
    return line + text;
}

struct Converted {
    test::RunOutput run;
    std::string image;
    bool operator==(const Converted& o) const {
        return run.status == o.run.status && run.out == o.run.out && run.err == o.run.err && image == o.image;
    }
};

void PrintTo(const Converted& c, std::ostream* os) {
    *os << "status " << c.run.status << "\nout:" << c.run.out << "\nerr:" << c.run.err << "\nimage " << c.image.size()
        << " bytes";
}

TEST(BlockPairs, ConversionsAreTheSameWithAnyBuffer) {
    // One block of pairs a record.
    std::vector<unsigned char> data(16);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 37 + 11);
    struct Format {
        const char* file;
        std::string first;  // the record that is spoiled
        std::string rest;
    };
    const Format formats[] = {
        {"IN.HEX", test::record(0, 0x20, data), test::record(0, 0x40, data) + ":00000001FF\n"},
        {"IN.S19", srecord(0x20, data), srecord(0x40, data) + "S9030000FC\r\n"},
    };
    const std::string specials[] = {"G", ":", "S", "\r", "\n", std::string(1, '\0'), "\x1A", "\xB0"};
    TempDir dir;
    for (const Format& format : formats) {
        for (const std::string& special : specials) {
            for (std::size_t at = 0; at < format.first.size(); ++at) {
                std::string first = format.first;
                first.replace(at, 1, special);
                dir.write(format.file, first + format.rest);
                SCOPED_TRACE(test::shown_bytes(first));
                Converted expected;
                for (std::size_t buffer : {std::size_t{7}, DEFAULT_BUFFER_SIZE}) {
                    SCOPED_TRACE("buffer " + std::to_string(buffer));
                    std::filesystem::remove(test::path_of(dir.file("OUT.BIN")));
                    Converted got;
                    got.run = test::run_in(dir, {format.file, "0", "0", "A", "-o", "OUT.BIN"}, buffer);
                    got.image = dir.exists("OUT.BIN") ? dir.read("OUT.BIN") : "";
                    if (buffer == 7) {
                        expected = got;
                    } else {
                        EXPECT_EQ(got, expected);
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace zumarok
