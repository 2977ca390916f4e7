// The images zumarok writes, byte for byte against objcopy's binary output
// and srec_cat's, for the real-world corpus and for generated files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <numeric>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "support.h"

namespace zumarok {
namespace {

using test::TempDir;

// What an independent reading of the file's records says about it.
struct Survey {
    std::set<int> types;
    bool has_end = false;
    long long low = -1;
};

int hex_value(const std::string& line, std::size_t at) { return std::stoi(line.substr(at, 2), nullptr, 16); }

Survey survey(const std::string& text) {
    Survey s;
    long long base = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t mark = line.find(':');
        if (mark == std::string::npos || line.size() < mark + 11) continue;
        const int type = hex_value(line, mark + 7);
        if (s.has_end) break;
        s.types.insert(type);
        const long long address = hex_value(line, mark + 3) * 256 + hex_value(line, mark + 5);
        if (type == 2 || type == 4) {
            const long long value = hex_value(line, mark + 9) * 256LL + hex_value(line, mark + 11);
            base = type == 2 ? value * 16 : value << 16;
        }
        if (type == 1) s.has_end = true;
        if (type == 0 && (s.low < 0 || base + address < s.low)) s.low = base + address;
    }
    return s;
}

bool objcopy(const TempDir& dir, const std::string& hex, const std::string& bin, const std::string& options = "") {
    const std::string command =
        "objcopy -I ihex -O binary " + options + " '" + dir.file(hex) + "' '" + dir.file(bin) + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// Whether objcopy runs here at all: without it nothing can be compared, and
// a test that compares nothing must not pass.
bool objcopy_runs() { return std::system("objcopy --version >/dev/null 2>&1") == 0; }

// Converts IN.HEX (already in `dir`) with zumarok, with `options` before the
// four arguments, from the file's lowest address and at the size of
// objcopy's image `reference` (at most the largest image). Returns the run;
// `expected` is what the image must be.
test::RunOutput convert(const TempDir& dir, const Survey& s, const std::string& reference,
                        const std::vector<std::string>& options, std::string& expected) {
    char start[32];
    std::snprintf(start, sizeof start, "0%llX", std::max(s.low, 0LL));
    // Sizes of 512 and less count in K, so a small image is given as 513
    // bytes and the rest compared as zeros.
    const std::size_t size = std::min<std::size_t>(std::max<std::size_t>(reference.size(), 513), 0xFFFF0);
    std::vector<std::string> args = options;
    for (const std::string& arg : {std::string("IN.HEX"), std::string("0"), std::string(start), std::to_string(size)})
        args.push_back(arg);
    expected = reference.substr(0, size);
    expected.resize(size, '\0');
    return test::run_in(dir, args);
}

// Converts the file at `path` as its contents call for and compares the image
// with objcopy's. Clean Intel HEX of types 00, 01 and 02 converts as it is;
// with 03, 04 or 05 it is refused, and converts with --i32hex. (objcopy adds
// a type 02 base to a type 04 one, where zumarok takes the later: a file with
// both is not compared.) Anything else must be refused.
void check_against_objcopy(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string text = test::read_file(path.string());
    dir.write("IN.HEX", text);
    const Survey s = survey(text);
    const bool known = !s.types.empty() && *s.types.rbegin() <= 5 && s.has_end && objcopy(dir, "IN.HEX", "ref.bin");
    const bool plain = known && *s.types.rbegin() <= 2;
    const bool both_bases = s.types.count(2) != 0 && s.types.count(4) != 0;
    const std::string reference = known ? dir.read("ref.bin") : "";
    std::string expected;
    test::RunOutput got = convert(dir, s, reference, {}, expected);
    if (!plain) {
        EXPECT_EQ(got.status, 1) << "a file that is not clean Intel HEX of types 00, 01 and 02 must fail";
        if (!known || both_bases) return;
        got = convert(dir, s, reference, {"--i32hex"}, expected);
    }
    EXPECT_EQ(got.status, 0) << got.out << got.err;
    EXPECT_TRUE(dir.read("IN.bin") == expected) << "image differs from objcopy's";
    // A one-pass assembler's file that patches what it wrote earlier: the
    // later bytes win, as with objcopy, and the run says so once.
    std::string told = name == "8080_microchess_overlap.hex"
                           ? "\nIN.HEX:129:12: 489 BYTES OF 24 RECORDS REPLACE EARLIER DATA, FROM ADDRESS DE7\n"
                           : "";
    // An image cut at the largest size says what it left out.
    const std::string outside = " OUTSIDE THE IMAGE, FROM ADDRESS ";
    EXPECT_EQ(got.err.find(outside) != std::string::npos, reference.size() > expected.size()) << got.err;
    std::string err;
    std::istringstream lines(got.err);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line.find(outside) == std::string::npos) err += "\n" + line;
    if (!err.empty()) err += "\n";
    EXPECT_EQ(err, told);
}

TEST(Oracle, CorpusMatchesObjcopy) {
    const std::filesystem::path corpus = ZUMAROK_CORPUS_DIR;
    if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    ASSERT_TRUE(objcopy_runs()) << "objcopy (GNU binutils) cannot run: it is what the images are compared with";
    for (const auto& entry : std::filesystem::directory_iterator(corpus))
        if (entry.path().extension() != ".md") check_against_objcopy(entry.path());
}

TEST(Oracle, ToolchainFilesMatchObjcopy) {
    ASSERT_TRUE(objcopy_runs()) << "objcopy (GNU binutils) cannot run: it is what the images are compared with";
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ZUMAROK_FIXTURES_DIR)) {
        if (entry.path().extension() != ".hex") continue;
        check_against_objcopy(entry.path());
        ++checked;
    }
    EXPECT_EQ(checked, 2) << "the files of " ZUMAROK_FIXTURES_DIR;
}

// A random file of data records in random order, with segment records,
// without overlaps, within the largest image.
std::string generated_file(std::mt19937& rng, bool linear) {
    std::uniform_int_distribution<int> byte(0, 255);
    const long span = std::uniform_int_distribution<long>(1, 0xFFFF0)(rng);
    const long low = std::uniform_int_distribution<long>(0, 0xFFFF0 - span)(rng);
    struct Rec {
        long address;
        std::vector<unsigned char> data;
    };
    std::vector<Rec> recs;
    long next = low;
    while (next < low + span) {
        const long gap = std::uniform_int_distribution<int>(0, 3)(rng) == 0 ? byte(rng) * 64L : 0;
        next += gap;
        const long room = std::min<long>(low + span - next, 0x10000 - (next & 0xFFFF));
        if (room <= 0) {
            next = (next | 0xFFFF) + 1;
            continue;
        }
        Rec r{next, {}};
        const int count = static_cast<int>(std::min<long>(room, std::uniform_int_distribution<int>(1, 32)(rng)));
        for (int i = 0; i < count; ++i) r.data.push_back(static_cast<unsigned char>(byte(rng)));
        next += count;
        recs.push_back(r);
        if (recs.size() > 3000) break;
    }
    std::shuffle(recs.begin(), recs.end(), rng);
    const bool lower = byte(rng) < 64;
    std::string text;
    for (const Rec& r : recs) {
        // The same base as a segment (type 02) or as a linear address (04).
        const unsigned base = static_cast<unsigned>(linear ? r.address >> 16 : (r.address >> 16) << 12);
        text +=
            test::record(linear ? 4 : 2, 0, {static_cast<unsigned char>(base >> 8), static_cast<unsigned char>(base)});
        text += test::record(0, static_cast<unsigned>(r.address & 0xFFFF), r.data);
    }
    text += ":00000001FF\n";
    if (lower) std::transform(text.begin(), text.end(), text.begin(), [](char c) { return std::tolower(c); });
    return text;
}

TEST(Oracle, GeneratedFilesMatchObjcopy) {
    // Segment bases, and with --i32hex linear ones; every third file with a
    // fill, which objcopy gives its gaps with --gap-fill (and its tail here).
    std::mt19937 rng(20261222);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE("generated file " + std::to_string(i));
        const bool linear = i % 2 == 1;
        const bool filled = i % 3 == 0;
        TempDir dir;
        const std::string text = generated_file(rng, linear);
        dir.write("IN.HEX", text);
        ASSERT_TRUE(objcopy(dir, "IN.HEX", "ref.bin", filled ? "--gap-fill=0xA5" : ""));
        std::vector<std::string> options;
        if (linear) options.push_back("--i32hex");
        if (filled) options.push_back("--fill=a5");
        std::string expected;
        const test::RunOutput got = convert(dir, survey(text), dir.read("ref.bin"), options, expected);
        if (filled) {
            const std::size_t reference = dir.read("ref.bin").size();
            for (std::size_t k = reference; k < expected.size(); ++k) expected[k] = '\xA5';
        }
        EXPECT_EQ(got.status, 0) << got.out << got.err;
        EXPECT_TRUE(dir.read("IN.bin") == expected) << "image differs from objcopy's";
    }
}

// One objcopy -I binary -O binary step from `from` to `to` in `dir`.
bool binary_step(const TempDir& dir, const std::string& options, const std::string& from, const std::string& to) {
    const std::string command = "objcopy -I binary -O binary " + options + " '" + dir.file(from) + "' '" +
                                dir.file(to) + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// The lane files of zumarok against objcopy's steps: the image padded to the
// size, its groups reversed with --reverse-bytes, then each lane taken with
// --interleave=N*W --byte=k*W --interleave-width=W.
void check_lanes(const TempDir& dir, const std::string& text, int lanes, int width, int swap) {
    SCOPED_TRACE("--lanes=" + std::to_string(lanes) + " --lane-width=" + std::to_string(width) +
                 " --swap=" + std::to_string(swap));
    const Survey s = survey(text);
    ASSERT_TRUE(objcopy(dir, "IN.HEX", "plain.bin"));
    const long long round = std::lcm(static_cast<long long>(lanes) * width, static_cast<long long>(swap));
    const long long span = std::max<long long>(static_cast<long long>(dir.read("plain.bin").size()), 513);
    const long long size = (span + round - 1) / round * round;
    char pad[64];
    std::snprintf(pad, sizeof pad, "--pad-to=0x%llX", s.low + size);
    ASSERT_TRUE(objcopy(dir, "IN.HEX", "ref.bin", pad));
    std::string image = "ref.bin";
    if (swap > 1) {
        ASSERT_TRUE(binary_step(dir, "--reverse-bytes=" + std::to_string(swap), "ref.bin", "swapped.bin"));
        image = "swapped.bin";
    }
    char start[32];
    std::snprintf(start, sizeof start, "0%llX", s.low);
    std::vector<std::string> args = {"IN.HEX", "0", start, std::to_string(size)};
    if (lanes > 1) args.insert(args.begin(), {"--lanes", std::to_string(lanes), "--lane-width", std::to_string(width)});
    if (swap > 1) args.insert(args.begin(), "--swap=" + std::to_string(swap));
    const test::RunOutput got = test::run_in(dir, args);
    ASSERT_EQ(got.status, 0) << got.out << got.err;
    if (lanes == 1) {
        EXPECT_TRUE(dir.read("IN.bin") == dir.read(image)) << "image differs from objcopy's";
        return;
    }
    for (int k = 0; k < lanes; ++k) {
        const std::string lane = "lane" + std::to_string(k) + ".bin";
        ASSERT_TRUE(binary_step(dir,
                                "--interleave=" + std::to_string(lanes * width) + " --byte=" + std::to_string(k * width) +
                                    " --interleave-width=" + std::to_string(width),
                                image, lane));
        EXPECT_TRUE(dir.read("IN." + std::to_string(k) + ".bin") == dir.read(lane)) << "lane " << k << " differs";
    }
}

TEST(Oracle, LanesAndSwapsMatchObjcopy) {
    ASSERT_TRUE(objcopy_runs()) << "objcopy (GNU binutils) cannot run: it is what the images are compared with";
    const struct {
        int lanes;
        int width;
        int swap;
    } layouts[] = {{2, 1, 1}, {4, 1, 1}, {2, 2, 1}, {4, 2, 1}, {2, 4, 1}, {3, 1, 1}, {8, 1, 1},
                   {1, 1, 2}, {1, 1, 4}, {2, 1, 2}, {4, 1, 2}, {2, 2, 4}};
    std::mt19937 rng(20261224);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("generated file " + std::to_string(i));
        const std::string text = generated_file(rng, false);
        for (const auto& layout : layouts) {
            TempDir dir;
            dir.write("IN.HEX", text);
            check_lanes(dir, text, layout.lanes, layout.width, layout.swap);
        }
    }
    // The 68000 example, a real board's two 8-bit ROMs.
    const std::string example = test::read_file(std::string(ZUMAROK_EXAMPLES) + "/ROM68K.HEX");
    TempDir dir;
    dir.write("IN.HEX", example);
    check_lanes(dir, example, 2, 1, 1);
}

// S-records and raw binary against objcopy and srec_cat.

bool srec_cat_runs() { return std::system("srec_cat -version >/dev/null 2>&1") == 0; }

bool objcopy_srec(const TempDir& dir, const std::string& in, const std::string& out, const std::string& options) {
    const std::string command =
        "objcopy -I srec -O binary " + options + " '" + dir.file(in) + "' '" + dir.file(out) + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// srec_cat's image of `in`: the `size` bytes from `low` on, what no record
// places filled with FF. The file is moved down to 0 first: srec_cat does
// not finish a fill that ends near FFFFFFFF. (It warns of records out of
// order; that is not a failure.)
bool srec_cat_image(const TempDir& dir, const std::string& in, const std::string& out, std::uint32_t low,
                    std::uint64_t size) {
    char range[96];
    std::snprintf(range, sizeof range, "-offset -0x%X -fill 0xFF 0 0x%llX", static_cast<unsigned>(low),
                  static_cast<unsigned long long>(size));
    const std::string command =
        "srec_cat '" + dir.file(in) + "' -Motorola " + range + " -o '" + dir.file(out) + "' -binary 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

std::string srecord_line(int type, std::uint32_t address, const std::vector<unsigned char>& data) {
    const int width = type == 0 || type == 1 || type == 5 || type == 9 ? 2
                      : type == 2 || type == 6 || type == 8            ? 3
                                                                       : 4;
    std::vector<unsigned char> bytes{static_cast<unsigned char>(width + static_cast<int>(data.size()) + 1)};
    for (int i = width - 1; i >= 0; --i) bytes.push_back(static_cast<unsigned char>(address >> (8 * i)));
    bytes.insert(bytes.end(), data.begin(), data.end());
    std::string line = {'S', static_cast<char>('0' + type)};
    char text[8];
    unsigned sum = 0;
    for (unsigned char byte : bytes) {
        std::snprintf(text, sizeof text, "%02X", byte);
        line += text;
        sum += byte;
    }
    std::snprintf(text, sizeof text, "%02X", ~sum & 0xFFu);
    return line + text;
}

// A random S-record file of data type `type` (1: S19, 2: S28, 3: S37):
// records of up to the largest count, 0xFF, in random order and apart by
// random gaps, within `size` bytes from `low` on; a header, a record count
// (none, S5 or S6) and the start record of the type.
struct GeneratedSRecords {
    std::string text;
    std::uint32_t low = 0;
    std::uint64_t size = 0;
};

GeneratedSRecords generated_srecords(std::mt19937& rng, int type, int count_type) {
    std::uniform_int_distribution<int> byte(0, 255);
    const int width = type + 1;
    const int most = 0xFF - width - 1;
    const std::uint64_t end_of_space = std::uint64_t{1} << (8 * width);
    GeneratedSRecords file;
    const std::uint64_t span = std::uniform_int_distribution<std::uint64_t>(1, type == 1 ? 0xF000 : 0x30000)(rng);
    file.size = (span + 1023) / 1024 * 1024;
    // Up to the top of the addresses, a byte short of it.
    const std::uint64_t highest_low = end_of_space - 1 - file.size;
    file.low = static_cast<std::uint32_t>(
        byte(rng) < 64 ? highest_low : std::uniform_int_distribution<std::uint64_t>(0, highest_low)(rng));
    std::vector<std::string> records;
    std::uint64_t next = file.low;
    while (next < file.low + span && records.size() < 3000) {
        const int room = static_cast<int>(std::min<std::uint64_t>(file.low + span - next, most));
        const int count = byte(rng) < 64 ? room : std::uniform_int_distribution<int>(1, room)(rng);
        std::vector<unsigned char> data;
        for (int i = 0; i < count; ++i) data.push_back(static_cast<unsigned char>(byte(rng)));
        records.push_back(srecord_line(type, static_cast<std::uint32_t>(next), data));
        next += static_cast<std::uint64_t>(count);
        if (byte(rng) < 64) next += static_cast<std::uint64_t>(byte(rng)) * 16;
    }
    std::shuffle(records.begin(), records.end(), rng);
    const bool crlf = byte(rng) < 96;
    const bool lower = byte(rng) < 96;
    const std::string eol = crlf ? "\r\n" : "\n";
    file.text = srecord_line(0, 0, {'g', 'e', 'n'}) + eol;
    for (const std::string& record : records) file.text += record + eol;
    if (count_type != 0) file.text += srecord_line(count_type, static_cast<std::uint32_t>(records.size()), {}) + eol;
    file.text += srecord_line(10 - type, file.low, {}) + eol;
    if (lower)
        for (char& c : file.text)
            if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return file;
}

TEST(Oracle, GeneratedSRecordsMatchObjcopyAndSrecCat) {
    ASSERT_TRUE(objcopy_runs()) << "objcopy (GNU binutils) cannot run: it is what the images are compared with";
    ASSERT_TRUE(srec_cat_runs()) << "srec_cat (srecord) cannot run: it is what the images are compared with";
    std::mt19937 rng(20261225);
    for (int i = 0; i < 9; ++i) {
        const int type = i % 3 + 1;
        const int count_type = i % 3 == 0 ? 5 : i % 3 == 1 ? 6 : i / 3 == 0 ? 0 : 5;
        SCOPED_TRACE("generated S" + std::to_string(type) + " file " + std::to_string(i));
        TempDir dir;
        const GeneratedSRecords file = generated_srecords(rng, type, count_type);
        // S19, S28 or S37, as the data type names it.
        const std::string name = "IN.S" + std::to_string(type) + std::to_string(10 - type);
        dir.write(name, file.text);
        char start[16];
        std::snprintf(start, sizeof start, "0%X", static_cast<unsigned>(file.low));
        char pad[32];
        std::snprintf(pad, sizeof pad, "--pad-to=0x%llX", static_cast<unsigned long long>(file.low + file.size));
        const std::vector<std::string> args = {name, "0", start, std::to_string(file.size)};
        // objcopy: its gaps and its tail to the size filled as --fill fills them.
        const bool filled = i % 2 == 0;
        ASSERT_TRUE(objcopy_srec(dir, name, "ref.bin", pad + std::string(filled ? " --gap-fill=0xA5" : "")));
        std::vector<std::string> with_fill = args;
        if (filled) with_fill.push_back("--fill=a5");
        test::RunOutput got = test::run_in(dir, with_fill);
        EXPECT_EQ(got.status, 0) << got.out << got.err;
        EXPECT_EQ(got.err, "");
        EXPECT_TRUE(dir.read("IN.bin") == dir.read("ref.bin")) << "image differs from objcopy's";
        // srec_cat, filling with FF.
        ASSERT_TRUE(srec_cat_image(dir, name, "cat.bin", file.low, file.size));
        with_fill = args;
        with_fill.push_back("--fill=FF");
        got = test::run_in(dir, with_fill);
        EXPECT_EQ(got.status, 0) << got.out << got.err;
        EXPECT_TRUE(dir.read("IN.bin") == dir.read("cat.bin")) << "image differs from srec_cat's";
    }
}

TEST(Oracle, ToolchainSRecordsMatchObjcopyAndSrecCat) {
    ASSERT_TRUE(objcopy_runs()) << "objcopy (GNU binutils) cannot run: it is what the images are compared with";
    ASSERT_TRUE(srec_cat_runs()) << "srec_cat (srecord) cannot run: it is what the images are compared with";
    // A 68000 ROM at FC0000 that the m68k binutils wrote: its lowest address
    // is a start of 8K, so the automatic image is objcopy's whole.
    TempDir dir;
    dir.write("ROM.S19", test::read_file(std::string(ZUMAROK_FIXTURES_DIR) + "/m68k_gas_objcopy.s19"));
    ASSERT_TRUE(objcopy_srec(dir, "ROM.S19", "ref.bin", ""));
    const std::string reference = dir.read("ref.bin");
    test::RunOutput got = test::run_in(dir, {"ROM.S19", "0", "A", "A"});
    EXPECT_EQ(got.status, 0) << got.out << got.err;
    EXPECT_EQ(got.err, "");
    EXPECT_TRUE(dir.read("ROM.bin") == reference) << "image differs from objcopy's";
    ASSERT_TRUE(srec_cat_image(dir, "ROM.S19", "cat.bin", 0xFC0000, reference.size()));
    got = test::run_in(dir, {"ROM.S19", "0", "A", "A", "--fill=FF"});
    EXPECT_EQ(got.status, 0) << got.out << got.err;
    EXPECT_TRUE(dir.read("ROM.bin") == dir.read("cat.bin")) << "image differs from srec_cat's";
    // The board's two 8-bit ROMs, even and odd bytes of its 16-bit bus.
    got = test::run_in(dir, {"--lanes=2", "ROM.S19", "0", "A", "A"});
    EXPECT_EQ(got.status, 0) << got.out << got.err;
    for (int k = 0; k < 2; ++k) {
        const std::string lane = "lane" + std::to_string(k) + ".bin";
        ASSERT_TRUE(binary_step(dir, "--interleave=2 --byte=" + std::to_string(k), "ref.bin", lane));
        EXPECT_TRUE(dir.read("ROM." + std::to_string(k) + ".bin") == dir.read(lane)) << "lane " << k << " differs";
    }
}

// Raw binary input: the image of the whole file is the file, wherever its
// base puts it, read from the file or from a pipe; its lanes are objcopy's
// interleave of it.
TEST(Oracle, BinaryInputMatchesTheFileAndObjcopysInterleave) {
    ASSERT_TRUE(objcopy_runs()) << "objcopy (GNU binutils) cannot run: it is what the images are compared with";
    std::mt19937 rng(20261226);
    std::uniform_int_distribution<int> byte(0, 255);
    // Small enough for a pipe to hold it whole.
    std::string dump(40960, '\0');
    for (char& c : dump) c = static_cast<char>(byte(rng));
    TempDir dir;
    dir.write("DUMP.ROM", dump);
    // The automatic start is the base rounded down to 8K: the image holds
    // what lies between before the file.
    const struct {
        const char* base;
        std::size_t before;
    } bases[] = {{"--base=0", 0}, {"--base=F80000", 0}, {"--base=FFFF6000", 0}, {"--base=FFFF4123", 0x123}};
    for (const auto& b : bases) {
        SCOPED_TRACE(b.base);
        const test::RunOutput got = test::run_in(dir, {"--format=binary", b.base, "DUMP.ROM", "0", "A", "A"});
        EXPECT_EQ(got.status, 0) << got.out << got.err;
        EXPECT_EQ(got.err, "");
        EXPECT_TRUE(dir.read("DUMP.bin") == std::string(b.before, '\0') + dump) << "image differs from the file";
    }
    {
        SCOPED_TRACE("through a pipe");
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], dump.data(), dump.size()), static_cast<ssize_t>(dump.size()));
        close(fds[1]);
        const test::RunOutput got = test::run_in(
            dir, {"--format=binary", "/proc/self/fd/" + std::to_string(fds[0]), "0", "A", "A", "-o", "piped.bin"});
        close(fds[0]);
        EXPECT_EQ(got.status, 0) << got.out << got.err;
        EXPECT_TRUE(dir.read("piped.bin") == dump) << "image differs from the file";
    }
    const struct {
        int lanes;
        int width;
    } layouts[] = {{2, 1}, {4, 1}, {2, 2}, {2, 4}};
    for (const auto& layout : layouts) {
        SCOPED_TRACE("--lanes=" + std::to_string(layout.lanes) + " --lane-width=" + std::to_string(layout.width));
        const test::RunOutput got =
            test::run_in(dir, {"--format=binary", "--lanes=" + std::to_string(layout.lanes),
                               "--lane-width=" + std::to_string(layout.width), "DUMP.ROM", "0", "A", "A"});
        ASSERT_EQ(got.status, 0) << got.out << got.err;
        const int round = layout.lanes * layout.width;
        for (int k = 0; k < layout.lanes; ++k) {
            const std::string lane = "lane" + std::to_string(k) + ".bin";
            ASSERT_TRUE(binary_step(dir,
                                    "--interleave=" + std::to_string(round) +
                                        " --byte=" + std::to_string(k * layout.width) +
                                        " --interleave-width=" + std::to_string(layout.width),
                                    "DUMP.ROM", lane));
            EXPECT_TRUE(dir.read("DUMP." + std::to_string(k) + ".bin") == dir.read(lane)) << "lane " << k << " differs";
        }
    }
}

}  // namespace
}  // namespace zumarok
