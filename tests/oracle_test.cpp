// The images zumarok writes, byte for byte against objcopy's binary output,
// for the real-world corpus and for generated files.
#include <gtest/gtest.h>
#include <sys/wait.h>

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

}  // namespace
}  // namespace zumarok
