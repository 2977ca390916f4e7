// A walk takes the records that its buffer holds whole in a quicker way,
// whether it reads their data or not; it must hand on the same records,
// place the same bytes, say the same and end the same as the walk read
// through a buffer of eight bytes, which never holds a record whole. By
// table, with every special character at every place of a file, and at
// random; and it must take a clean file's records.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "input/source.h"
#include "support.h"

namespace zumarok {
namespace {

using test::TempDir;

// Too small for any record that a quicker way could take.
constexpr std::size_t REFERENCE_BUFFER = 8;
// Buffers that hold records whole and cut others in every place, and the
// default one.
const std::size_t BUFFER_SIZES[] = {29, 40, DEFAULT_BUFFER_SIZE};

// Everything a walk hands on, in order, in one text. Where it reads data,
// each record is placed in one of the ways a consumer may place it, by its
// address: stored, stored with leading bytes discarded, one by one,
// skipped, and stored from before the image's start; in an image that
// records run past the end of.
class Log final : public RecordConsumer, public Diagnostics {
public:
    explicit Log(bool reads = false) : reads_(reads) {}
    bool reads_data() const override { return reads_; }
    std::span<unsigned char> image() override {
        return reads_ ? std::span<unsigned char>(image_) : std::span<unsigned char>();
    }
    Placement data_record(int count, std::uint32_t address, const RecordPlace& where) override {
        char line[64];
        std::snprintf(line, sizeof line, "D %d@%X #%llu\n", count, static_cast<unsigned>(address),
                      static_cast<unsigned long long>(where.id()));
        text += line;
        if (!reads_) return Placement{};
        const std::int64_t index = address % 40;
        switch (address >> 4 & 7) {
            case 0:
            case 1:
            case 2:
                return Placement{Placement::Kind::STORE, 0, index};
            case 3:
                return Placement{Placement::Kind::STORE, 1, index};
            case 4:
                return Placement{Placement::Kind::EACH, 0, index};
            case 5:
                return Placement{Placement::Kind::EACH, 2, index};
            case 6:
                return Placement{};
            default:
                return Placement{Placement::Kind::STORE, 0, -3};
        }
    }
    void place(std::size_t index, unsigned char value, const RecordPlace&) override {
        text += "place " + std::to_string(index) + " " + std::to_string(value) + "\n";
    }
    void record_fault(RecordFault fault) override { text += "fault " + std::to_string(static_cast<int>(fault)) + "\n"; }

    void report(const std::string& line) override { text.append("R").append(line).append("\n"); }
    void alert(const std::string& line) override { text.append("A").append(line).append("\n"); }
    void at(Location where, const std::string& line) override {
        text.append("@").append(std::to_string(where.line)).append(":").append(std::to_string(where.column));
        text.append(" ").append(line).append("\n");
    }
    void read_failed(const sys::Failure&) override { text += "read failed\n"; }

    // What was logged, and the image where data was read.
    std::string all() const {
        return reads_ ? text + test::shown_bytes(std::string(reinterpret_cast<const char*>(image_), sizeof image_))
                      : text;
    }

    std::string text;

private:
    const bool reads_;
    unsigned char image_[48] = {};
};

std::string walk(const std::string& path, std::size_t buffer, const Conversion& conversion, bool reads) {
    Log log(reads);
    InputStream in(buffer);
    const RecordFormat& format = record_format(conversion.format);
    if (!in.open(path.c_str(), format.mode)) return "not opened";
    in.report_to(log);
    in.set_reach(format.reach);
    const WalkResult result = format.read(in, log, log, conversion);
    return log.all() + (result == WalkResult::REACHED_END ? "reached the end" : "failed");
}

void expect_same_with_every_buffer(const std::string& path, const Conversion& conversion, bool reads) {
    const std::string expected = walk(path, REFERENCE_BUFFER, conversion, reads);
    for (std::size_t buffer : BUFFER_SIZES) {
        SCOPED_TRACE("buffer " + std::to_string(buffer));
        EXPECT_EQ(walk(path, buffer, conversion, reads), expected);
    }
}

// One S-record of `type` (1 to 3 for data) with its checksum and `end`.
std::string srecord(int type, unsigned address, const std::vector<unsigned char>& data, const char* end) {
    const int address_bytes = type == 0 || type == 1 || type == 5 || type == 9 ? 2 : type == 2 || type == 8 ? 3 : 4;
    unsigned sum = static_cast<unsigned>(data.size() + address_bytes + 1);
    char text[16];
    std::snprintf(text, sizeof text, "S%d%02X", type, sum);
    std::string line = text;
    for (int k = address_bytes - 1; k >= 0; --k) {
        const unsigned byte = (address >> (8 * k)) & 0xFF;
        std::snprintf(text, sizeof text, "%02X", byte);
        line += text;
        sum += byte;
    }
    for (unsigned char byte : data) {
        std::snprintf(text, sizeof text, "%02X", byte);
        line += text;
        sum += byte;
    }
    std::snprintf(text, sizeof text, "%02X", ~sum & 0xFF);
    return line + text + end;
}

std::vector<unsigned char> bytes(std::size_t n, unsigned seed) {
    std::vector<unsigned char> data(n);
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<unsigned char>(i * 37 + seed);
    return data;
}

struct Case {
    InputFormat format;
    bool i32hex;
    std::string text;
};

// Files with every kind of record a walk may skim or must leave, each line
// end, blanks and a blank line; short records, so that the buffers cut them
// in every place, and one longer than the smallest buffer.
const Case INTEL_HEX{InputFormat::INTEL_HEX, false,
                     test::record(0, 0x10, bytes(11, 1)) + test::record(0, 0x20, {}) +
                         test::record(2, 0, {0x12, 0x34}) + test::record(0, 0xFFF0, bytes(3, 2)) + "\r\n  " +
                         test::record(4, 0, {0, 1}) + test::record(0, 0x30, bytes(1, 3)) + ":00000001FF\n"};
const Case I32HEX{InputFormat::INTEL_HEX, true,
                  test::record(4, 0, {0x80, 0x01}) + test::record(0, 0x10, bytes(2, 5)) +
                      test::record(2, 0, {0x10, 0}) + test::record(5, 0, {1, 2, 3, 4}) + test::record(4, 0, {0, 2}) +
                      test::record(0, 0x30, bytes(1, 7)) + ":00000001FF\n"};
const Case S_RECORDS{InputFormat::S_RECORDS, false,
                     srecord(0, 0, {'h', 'i'}, "\r\n") + srecord(1, 0x10, bytes(11, 8), "\r\n") +
                         srecord(2, 0x10020, bytes(15, 9), "\n") + "\n  " +
                         srecord(3, 0x10000030, bytes(1, 10), "\r\n") + srecord(1, 0x40, {}, "\n") +
                         srecord(5, 4, {}, "\n") + srecord(9, 0, {}, "\n") + srecord(1, 0x60, bytes(2, 11), "\n")};

// Characters that a quicker way must leave to the walk: marks, line ends,
// blanks, Ctrl-Z and non-digits, each put in place of every character of a
// file; and those that also shift what follows, put before every one.
const std::string SPECIALS[] = {"G", ":", "S", "0", "\r", "\n", "\r\n", std::string(1, '\0'), "\x1A", " "};
const std::string INSERTED[] = {":", "\r\n", " "};

void expect_the_same_with_every_special_everywhere(const Case& c, bool reads) {
    TempDir dir;
    const std::string path = dir.file("in");
    Conversion conversion;
    conversion.format = c.format;
    conversion.i32hex = c.i32hex;
    const auto expect_same = [&](const std::string& text) {
        dir.write("in", text);
        SCOPED_TRACE(test::shown_bytes(text));
        expect_same_with_every_buffer(path, conversion, reads);
    };
    expect_same(c.text);
    for (std::size_t at = 0; at < c.text.size(); ++at) {
        for (const std::string& special : SPECIALS) expect_same(std::string(c.text).replace(at, 1, special));
        for (const std::string& special : INSERTED) expect_same(std::string(c.text).insert(at, special));
    }
}

// One test a format and consumer, so that they run side by side.
TEST(Skim, IntelHexWithEverySpecialCharacterEverywhere) {
    expect_the_same_with_every_special_everywhere(INTEL_HEX, false);
}

TEST(Skim, I32HexWithEverySpecialCharacterEverywhere) { expect_the_same_with_every_special_everywhere(I32HEX, false); }

TEST(Skim, SRecordsWithEverySpecialCharacterEverywhere) {
    expect_the_same_with_every_special_everywhere(S_RECORDS, false);
}

TEST(WholeRecords, IntelHexWithEverySpecialCharacterEverywhere) {
    expect_the_same_with_every_special_everywhere(INTEL_HEX, true);
}

TEST(WholeRecords, I32HexWithEverySpecialCharacterEverywhere) {
    expect_the_same_with_every_special_everywhere(I32HEX, true);
}

TEST(WholeRecords, SRecordsWithEverySpecialCharacterEverywhere) {
    expect_the_same_with_every_special_everywhere(S_RECORDS, true);
}

void expect_random_files_to_match_the_small_buffer(bool reads) {
    std::mt19937 random(2026);
    TempDir dir;
    const std::string path = dir.file("in");
    for (int round = 0; round < 400; ++round) {
        const bool intel = random() % 2 == 0;
        Conversion conversion;
        conversion.format = intel ? InputFormat::INTEL_HEX : InputFormat::S_RECORDS;
        conversion.i32hex = random() % 2 == 0;
        std::string text;
        for (int records = static_cast<int>(random() % 30); records > 0; --records) {
            const unsigned address = static_cast<unsigned>(random());
            const std::vector<unsigned char> data = bytes(random() % 40, static_cast<unsigned>(random()));
            const char* end = random() % 2 == 0 ? "\n" : "\r\n";
            if (intel) {
                const int kind = static_cast<int>(random() % 8);
                text += kind == 0   ? test::record(2, 0, {static_cast<unsigned char>(address >> 8), 0})
                        : kind == 1 ? test::record(4, 0, {0, static_cast<unsigned char>(address)})
                                    : test::record(0, address, data);
            } else {
                text += srecord(1 + static_cast<int>(random() % 3), address, data, end);
            }
        }
        text += intel ? ":00000001FF\n" : "S9030000FC\n";
        // Records after the end are none.
        if (random() % 4 == 0) text += intel ? test::record(0, 0x10, bytes(3, 1)) : srecord(1, 0x10, bytes(3, 1), "\n");
        // Now and then a byte spoiled.
        for (int spoiled = static_cast<int>(random() % 3); spoiled > 0 && !text.empty(); --spoiled)
            text[random() % text.size()] = SPECIALS[random() % std::size(SPECIALS)][0];
        dir.write("in", text);
        SCOPED_TRACE(test::shown_bytes(text) + (conversion.i32hex ? ", --i32hex" : ""));
        expect_same_with_every_buffer(path, conversion, reads);
    }
}

TEST(Skim, RandomFilesMatchTheSmallBuffer) { expect_random_files_to_match_the_small_buffer(false); }

TEST(WholeRecords, RandomFilesMatchTheSmallBuffer) { expect_random_files_to_match_the_small_buffer(true); }

// Counts the data records handed on before the stream has read their
// header: those that the quicker way took in place.
// Where it reads data, every record is stored inside the image.
class InPlaceCounter final : public RecordConsumer {
public:
    InPlaceCounter(const InputStream& in, bool reads) : in_(in), reads_(reads) {}
    bool reads_data() const override { return reads_; }
    std::span<unsigned char> image() override {
        return reads_ ? std::span<unsigned char>(image_) : std::span<unsigned char>();
    }
    Placement data_record(int, std::uint32_t address, const RecordPlace& where) override {
        ++records;
        // The walk hands a record on once it has read its header.
        if (in_.offset() <= where.id() + 1) ++in_place;
        return reads_ ? Placement{Placement::Kind::STORE, 0, address & 0x7FF} : Placement{};
    }
    void place(std::size_t, unsigned char, const RecordPlace&) override {}
    void record_fault(RecordFault) override {}

    int records = 0;
    int in_place = 0;

private:
    const InputStream& in_;
    const bool reads_;
    unsigned char image_[4096] = {};
};

TEST(Skim, TakesEveryCleanRecordAfterTheFirstInPlace) {
    // Every kind of record that the quicker ways take, twice, after the
    // first record, which the walk reads. Its time is the point of it: a
    // record left to the walk converts the same, only slower.
    std::string intel = test::record(0, 0, bytes(4, 1));
    std::string i32hex = intel;
    std::string srec = srecord(0, 0, {'h', 'i'}, "\n") + srecord(1, 0, bytes(4, 1), "\n");
    for (int round = 0; round < 2; ++round) {
        const std::string records = test::record(0, 0x10, bytes(16, 2)) + test::record(2, 0, {0x10, 0}) +
                                    test::record(0, 0x20, {}) + test::record(0, 0x30, bytes(255, 3));
        intel += records;
        i32hex += records + test::record(4, 0, {0, 1});
        for (int type = 1; type <= 3; ++type)
            srec += srecord(type, 0x40, bytes(5, 4), "\r\n") + srecord(type, 0x50, {}, "\n");
    }
    struct Clean {
        InputFormat format;
        bool i32hex;
        std::string text;
        int records;
        int in_place;
    };
    // The S0 record comes first: the S1 after it is taken in place.
    const Clean files[] = {{InputFormat::INTEL_HEX, false, intel + ":00000001FF\n", 7, 6},
                           {InputFormat::INTEL_HEX, true, i32hex + ":00000001FF\n", 7, 6},
                           {InputFormat::S_RECORDS, false, srec + srecord(9, 0, {}, "\n"), 13, 13}};
    TempDir dir;
    for (const Clean& file : files)
        for (const bool reads : {false, true}) {
            SCOPED_TRACE(test::shown_bytes(file.text) + (reads ? ", data read" : ""));
            dir.write("in", file.text);
            Conversion conversion;
            conversion.format = file.format;
            conversion.i32hex = file.i32hex;
            Log log;
            InputStream in;
            const RecordFormat& format = record_format(file.format);
            ASSERT_TRUE(in.open(dir.file("in").c_str(), format.mode));
            in.report_to(log);
            in.set_reach(format.reach);
            InPlaceCounter counter(in, reads);
            EXPECT_EQ(format.read(in, log, counter, conversion), WalkResult::REACHED_END);
            EXPECT_EQ(counter.records, file.records);
            EXPECT_EQ(counter.in_place, file.in_place);
            EXPECT_EQ(log.text.find('@'), std::string::npos) << log.text;
        }
}

}  // namespace
}  // namespace zumarok
