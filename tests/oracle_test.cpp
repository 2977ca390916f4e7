// The images zumarok writes, byte for byte against objcopy's binary output,
// for the real-world corpus and for generated files.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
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
    long low = -1;
};

int hex_value(const std::string& line, std::size_t at) { return std::stoi(line.substr(at, 2), nullptr, 16); }

Survey survey(const std::string& text) {
    Survey s;
    long base = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t mark = line.find(':');
        if (mark == std::string::npos || line.size() < mark + 11) continue;
        const int type = hex_value(line, mark + 7);
        if (s.has_end) break;
        s.types.insert(type);
        const long address = hex_value(line, mark + 3) * 256 + hex_value(line, mark + 5);
        if (type == 2) base = (hex_value(line, mark + 9) * 256 + hex_value(line, mark + 11)) * 16L;
        if (type == 1) s.has_end = true;
        if (type == 0 && (s.low < 0 || base + address < s.low)) s.low = base + address;
    }
    return s;
}

bool objcopy(const TempDir& dir, const std::string& hex, const std::string& bin) {
    const std::string command = "objcopy -I ihex -O binary '" + dir.file(hex) + "' '" + dir.file(bin) + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// Converts IN.HEX (already in `dir`) with both tools and compares the images.
// Returns true when there were images to compare; `err` is what zumarok
// printed on standard error.
bool compare_with_objcopy(const TempDir& dir, const std::string& text, std::string* err = nullptr) {
    const Survey s = survey(text);
    const bool ours_only = s.types.size() > 0 && *s.types.rbegin() <= 2;
    const bool objcopy_ok = objcopy(dir, "IN.HEX", "ref.bin");

    char start[32];
    std::snprintf(start, sizeof start, "0%lX", std::max(s.low, 0L));
    const std::string reference = objcopy_ok ? dir.read("ref.bin") : "";
    // Sizes of 512 and less count in K, so a small image is given as 513
    // bytes and the rest compared as zeros.
    const std::size_t size = std::max<std::size_t>(reference.size(), 513);
    const test::RunOutput got = test::run_in(dir, {"IN.HEX", "0", start, std::to_string(size)});
    if (err != nullptr) *err = got.err;

    if (!objcopy_ok || !ours_only || !s.has_end) {
        EXPECT_EQ(got.status, 1) << "a file that is not clean Intel HEX of types 00, 01 and 02 must fail";
        return false;
    }
    EXPECT_EQ(got.status, 0) << got.out << got.err;
    std::string expected = reference;
    expected.resize(size, '\0');
    EXPECT_TRUE(dir.read("IN.bin") == expected) << "image differs from objcopy's";
    return true;
}

TEST(Oracle, CorpusMatchesObjcopy) {
    const std::filesystem::path corpus = ZUMAROK_CORPUS_DIR;
    if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    int compared = 0;
    int refused = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".md") continue;
        SCOPED_TRACE(entry.path().filename().string());
        TempDir dir;
        const std::string text = test::read_file(entry.path().string());
        dir.write("IN.HEX", text);
        std::string err;
        if (!compare_with_objcopy(dir, text, &err)) {
            ++refused;
            continue;
        }
        ++compared;
        // A one-pass assembler's file that patches what it wrote earlier: the
        // later bytes win, as with objcopy, and the run says so once.
        const std::string told = entry.path().filename() == "8080_microchess_overlap.hex"
                                     ? "\nIN.HEX:129:12: 489 BYTES OF 24 RECORDS REPLACE EARLIER DATA, FROM ADDRESS DE7"
                                     : "";
        EXPECT_EQ(err, told);
    }
    // Eleven files convert; six have other record types, no end record or
    // are not clean Intel HEX.
    EXPECT_EQ(compared, 11);
    EXPECT_EQ(refused, 6);
}

// A random file of data records in random order, with segment records,
// without overlaps, within the largest image.
std::string generated_file(std::mt19937& rng) {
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
        const unsigned segment = static_cast<unsigned>((r.address >> 16) << 12);
        text += test::record(2, 0, {static_cast<unsigned char>(segment >> 8), static_cast<unsigned char>(segment)});
        text += test::record(0, static_cast<unsigned>(r.address & 0xFFFF), r.data);
    }
    text += ":00000001FF\n";
    if (lower) std::transform(text.begin(), text.end(), text.begin(), [](char c) { return std::tolower(c); });
    return text;
}

TEST(Oracle, GeneratedFilesMatchObjcopy) {
    std::mt19937 rng(20261222);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE("generated file " + std::to_string(i));
        TempDir dir;
        const std::string text = generated_file(rng);
        dir.write("IN.HEX", text);
        EXPECT_TRUE(compare_with_objcopy(dir, text));
    }
}

}  // namespace
}  // namespace zumarok
