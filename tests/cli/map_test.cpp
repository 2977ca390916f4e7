// The map: the picture of the built image, its DATA AT line, and the lines
// that say where the placed bytes land in each file of a layout.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cli/report.h"
#include "image/image.h"
#include "support.h"

namespace zumarok {
namespace {

using Range = std::pair<std::size_t, std::size_t>;  // [first, end)

// Checks the exact text of print_map by marking byte ranges as placed, printing into a capture and
// comparing strings. map_of is the common path for this; from_data_at then cuts the picture off,
// so the tests of the lines below it do not depend on how it is drawn. layout_of builds the bank
// and lane layouts whose files get a line each. Fixed tables cover the folding, the limits and the
// splitting, and the last test compares print_map with a slow model that follows single bytes.
const std::string HEADER_16 = "\nIMAGE MAP, ONE CHARACTER FOR 16 BYTES: # DATA, . NONE";

// A full line of the picture has 64 cells, so dots(62) leaves room for two more characters and
// dots(63) for one.
std::string dots(std::size_t n) { return std::string(n, '.'); }

// What print_map prints for `ranges` placed in an image laid out by `layout`.
std::string map_of(const std::vector<Range>& ranges, const MapLayout& layout) {
    // Sized by the built image alone, without its copies. The ranges are offsets in that image,
    // before it is repeated, swapped or split; print_map has to work out the rest from the layout.
    PlacedBytes placed;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so compiles
    // only in functions that return void.
    EXPECT_TRUE(placed.allocate(layout.built));
    for (const Range& range : ranges) placed.add(range.first, range.second);
    test::Capture capture;
    print_map(capture.console(), placed, layout);
    return capture.out();
}

// Sets only the size and leaves the names empty, so the output ends with the image's own DATA AT
// line.
MapLayout one_file(std::size_t size) {
    MapLayout layout;
    layout.built = size;
    return layout;
}

// The text from the image's DATA AT line on.
std::string from_data_at(const std::string& out) {
    // The newline in the search text matters: a file's line reads "B0L0: DATA AT", with a space
    // before DATA, so only the image's own line can match.
    const std::size_t at = out.find("\nDATA AT");
    // substr would throw for npos. The substitute text equals no expected line, so the comparison
    // fails and shows what is wrong.
    return at == std::string::npos ? "(no DATA AT line)" : out.substr(at);
}

// `count` ranges of one byte, `step` apart from 0.
std::vector<Range> bytes_apart(std::size_t count, std::size_t step = 2) {
    std::vector<Range> ranges;
    // With the default step of 2, the ranges are {0, 1}, {2, 3}, {4, 5} and so on. The one free
    // byte between them keeps them apart; a step of 1 would make them a single range.
    for (std::size_t i = 0; i < count; ++i) ranges.push_back({step * i, step * i + 1});
    return ranges;
}

// One line covers 64 * 16 = 1024 bytes. Three or more empty lines in a row become one "...", while
// one or two are printed in full. A short last line counts like any other: with 3 * 1024 + 5 bytes
// and data in the first line only, the 1024, 1024 and 5 bytes after it fold, but with 2 * 1024 + 5
// only two lines are empty and both stay.
TEST(Map, PictureFoldsRunsOfEmptyLines) {
    const struct {
        const char* name;
        std::size_t size;
        std::vector<Range> ranges;
        std::string picture;  // after the header, up to the DATA AT line
    } cases[] = {
        {"a sparse image: its empty middle is one line",
         0x10000,
         {{0x10, 0x11}, {0xFFF0, 0xFFF2}},
         "\n000000 ." + std::string("#") + dots(62) + "\n...\n00FC00 " + dots(63) + "#"},
        {"one empty line and two are shown as they are",
         6 * 1024,
         {{0, 1}, {0x800, 0x801}, {0x1400, 0x1800}},
         "\n000000 #" + dots(63) + "\n000400 " + dots(64) + "\n000800 #" + dots(63) + "\n000C00 " + dots(64) +
             "\n001000 " + dots(64) + "\n001400 " + std::string(64, '#')},
        {"three empty lines at the end, the last of them short",
         3 * 1024 + 5,
         {{0x3FF, 0x400}},
         "\n000000 " + dots(63) + "#" + "\n..."},
        {"two empty lines at the end, the last of them short",
         2 * 1024 + 5,
         {{0x3FF, 0x400}},
         "\n000000 " + dots(63) + "#" + "\n000400 " + dots(64) + "\n000800 ."},
        {"no data: the whole picture is one line", 0x10000, {}, "\n..."},
        {"a byte in the short last cell of a short last line",
         1030,
         {{1029, 1030}},
         "\n000000 " + dots(64) + "\n000400 #"},
        {"a full image", 1024, {{0, 1024}}, "\n000000 " + std::string(64, '#')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = map_of(c.ranges, one_file(c.size));
        // rfind with position 0 tests for a prefix. It must hold before the header's length is
        // used below to cut the picture out.
        ASSERT_EQ(out.rfind(HEADER_16, 0), 0u) << out;
        EXPECT_EQ(out.substr(HEADER_16.size(), out.find("\nDATA AT") - HEADER_16.size()), c.picture);
    }
}

TEST(Map, LargerCellsAndTheirShortLastCell) {
    // 65537 bytes need cells of 32; the last cell holds the image's last
    // byte alone.
    EXPECT_EQ(map_of({{0x20, 0x21}, {0x10000, 0x10001}}, one_file(0x10001)),
              "\nIMAGE MAP, ONE CHARACTER FOR 32 BYTES: # DATA, . NONE\n000000 .#" + dots(62) +
                  "\n...\n010000 #\nDATA AT 20, 10000");
    // 64 MiB in 64 lines: cells of 16K.
    const std::string out = map_of({{0x3FFFFFF, 0x4000000}}, one_file(0x4000000));
    // Each line covers 64 * 16384 bytes, which is 1 MiB, so the last one starts at 3F00000. The
    // offset has seven digits here: six is the least width, not a limit.
    EXPECT_EQ(out, "\nIMAGE MAP, ONE CHARACTER FOR 16384 BYTES: # DATA, . NONE\n...\n3F00000 " + dots(63) +
                       "#\nDATA AT 3FFFFFF");
}

// Ranges are given to the map as [first, end) but printed with their last byte, so {0, 0x400}
// reads 0-3FF. The limit of sixteen counts joined ranges, not records: three touching records
// print as the one range 10-30. From the seventeenth on, only the number of further ranges is
// told.
TEST(Map, DataAtLine) {
    const struct {
        const char* name;
        std::size_t size;
        std::vector<Range> ranges;
        std::string line;
    } cases[] = {
        {"ranges by first and last byte, a single byte by itself",
         0x30000,
         {{0, 0x400}, {0x1000, 0x1001}, {0x1010, 0x1012}, {0x20000, 0x21000}},
         "\nDATA AT 0-3FF, 1000, 1010-1011, 20000-20FFF"},
        {"adjacent records make one range", 0x100, {{0x10, 0x20}, {0x20, 0x30}, {0x30, 0x31}}, "\nDATA AT 10-30"},
        {"the last byte of the image", 0x100, {{0xFF, 0x100}}, "\nDATA AT FF"},
        {"no data", 0x100, {}, "\nDATA AT NO OFFSET"},
        {"sixteen ranges: all shown", 0x100, bytes_apart(16),
         "\nDATA AT 0, 2, 4, 6, 8, A, C, E, 10, 12, 14, 16, 18, 1A, 1C, 1E"},
        {"seventeen", 0x100, bytes_apart(17),
         "\nDATA AT 0, 2, 4, 6, 8, A, C, E, 10, 12, 14, 16, 18, 1A, 1C, 1E AND 1 MORE"},
        {"twenty", 0x100, bytes_apart(20),
         "\nDATA AT 0, 2, 4, 6, 8, A, C, E, 10, 12, 14, 16, 18, 1A, 1C, 1E AND 4 MORE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(from_data_at(map_of(c.ranges, one_file(c.size))), c.line);
    }
}

// A layout of `built` bytes with the files that its banks and lanes make,
// named B<bank>L<lane>.
MapLayout layout_of(std::size_t built, int copies, int swap, std::size_t bank_size, int lanes, int width) {
    MapLayout layout;
    layout.built = built;
    layout.copies = copies;
    layout.swap = swap;
    layout.bank_size = bank_size;
    layout.lanes = lanes;
    layout.lane_width = width;
    // Banks divide the image after it is repeated, so their number follows from the built size
    // times the copies.
    const std::size_t total = built * static_cast<std::size_t>(copies);
    // A bank size of 0 means no banks: one bank holds everything. Otherwise the size must divide
    // the total evenly, or the remainder would get no file names. For example 4096 bytes in 2
    // copies with banks of 2048 make 4 banks, and 4 lanes make 16 names of them.
    const std::size_t banks = bank_size == 0 ? 1 : total / bank_size;
    for (std::size_t bank = 0; bank < banks; ++bank) {
        // Lanes run fastest, so the name of a file is at index bank * lanes + lane. The model in
        // the last test uses the same index.
        for (int lane = 0; lane < lanes; ++lane) {
            std::string name = "B";
            name.append(std::to_string(bank));
            name.append("L");
            name.append(std::to_string(lane));
            layout.names.push_back(name);
        }
    }
    return layout;
}

// The order is copies, swap, banks, lanes. In the row with groups of four, bytes 1 to 5 move to 2,
// 1, 0, 7 and 6. The even lane gets 0, 2 and 6, which are its offsets 0, 1 and 3; the odd lane
// gets 1 and 7, its offsets 0 and 3. That gives "0-1, 3" and "0, 3".
TEST(Map, FileLines) {
    const struct {
        const char* name;
        MapLayout layout;
        std::vector<Range> ranges;
        // Offsets here count within the file, not the image. Ranges are joined after the split, so
        // bytes two apart in the image can be neighbours in a lane.
        std::string lines;  // after the image's DATA AT line
    } cases[] = {
        {"two lanes: even and odd bytes",
         layout_of(16, 1, 1, 0, 2, 1),
         {{0, 4}, {9, 10}},
         "\nB0L0: DATA AT 0-1\nB0L1: DATA AT 0-1, 4"},
        {"a lane without data", layout_of(16, 1, 1, 0, 2, 1), {{1, 2}}, "\nB0L0: DATA AT NO OFFSET\nB0L1: DATA AT 0"},
        {"two lanes two bytes wide", layout_of(16, 1, 1, 0, 2, 2), {{1, 7}}, "\nB0L0: DATA AT 1-3\nB0L1: DATA AT 0-2"},
        {"four lanes two bytes wide, parts of stripes at both ends",
         layout_of(32, 1, 1, 0, 4, 2),
         {{3, 12}},
         "\nB0L0: DATA AT 2-3\nB0L1: DATA AT 1-3\nB0L2: DATA AT 0-1\nB0L3: DATA AT 0-1"},
        {"four lanes of one byte, whole stripes",
         layout_of(64, 1, 1, 0, 4, 1),
         {{8, 40}},
         "\nB0L0: DATA AT 2-9\nB0L1: DATA AT 2-9\nB0L2: DATA AT 2-9\nB0L3: DATA AT 2-9"},
        {"banks: a range across their border",
         layout_of(0x2000, 1, 1, 0x1000, 1, 1),
         {{0xFF0, 0x1010}},
         "\nB0L0: DATA AT FF0-FFF\nB1L0: DATA AT 0-F"},
        {"banks of two lanes",
         layout_of(64, 1, 1, 32, 2, 1),
         {{30, 34}},
         "\nB0L0: DATA AT F\nB0L1: DATA AT F\nB1L0: DATA AT 0\nB1L1: DATA AT 0"},
        {"swapped pairs move a byte to the other lane",
         layout_of(16, 1, 2, 0, 2, 1),
         {{0, 1}},
         "\nB0L0: DATA AT NO OFFSET\nB0L1: DATA AT 0"},
        {"groups of four, parts of two of them",
         layout_of(8, 1, 4, 0, 2, 1),
         {{1, 6}},
         "\nB0L0: DATA AT 0-1, 3\nB0L1: DATA AT 0, 3"},
        {"a whole group of four stays",
         layout_of(16, 1, 4, 0, 2, 1),
         {{4, 8}},
         "\nB0L0: DATA AT 2-3\nB0L1: DATA AT 2-3"},
        {"copies: each bank holds one",
         layout_of(16, 2, 1, 16, 1, 1),
         {{4, 8}},
         "\nB0L0: DATA AT 4-7\nB1L0: DATA AT 4-7"},
        {"copies in banks of two copies, in lanes",
         layout_of(16, 4, 1, 32, 2, 1),
         {{0, 1}},
         "\nB0L0: DATA AT 0, 8\nB0L1: DATA AT NO OFFSET\nB1L0: DATA AT 0, 8\nB1L1: DATA AT NO OFFSET"},
        {"copies one after another join up",
         layout_of(8, 2, 1, 0, 2, 1),
         {{0, 8}},
         "\nB0L0: DATA AT 0-7\nB0L1: DATA AT 0-7"},
        {"a copy's end and the next one's start swapped",
         layout_of(8, 2, 2, 0, 2, 1),
         {{0, 1}, {7, 8}},
         "\nB0L0: DATA AT 3, 7\nB0L1: DATA AT 0, 4"},
        {"ranges apart in the image, one in a file", layout_of(128, 1, 1, 0, 2, 1), bytes_apart(40, 2),
         "\nB0L0: DATA AT 0-27\nB0L1: DATA AT NO OFFSET"},
        {"at most sixteen ranges of a file too", layout_of(128, 1, 1, 0, 2, 1), bytes_apart(20, 4),
         "\nB0L0: DATA AT 0, 2, 4, 6, 8, A, C, E, 10, 12, 14, 16, 18, 1A, 1C, 1E AND 4 MORE"
         "\nB0L1: DATA AT NO OFFSET"},
        {"64 MiB in four lanes",
         layout_of(0x4000000, 1, 1, 0, 4, 1),
         {{0, 0x4000000}},
         "\nB0L0: DATA AT 0-FFFFFF\nB0L1: DATA AT 0-FFFFFF\nB0L2: DATA AT 0-FFFFFF\nB0L3: DATA AT 0-FFFFFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tail = from_data_at(map_of(c.ranges, c.layout));
        // The search starts at 1 to skip the newline that begins the DATA AT line itself; the next
        // one, if there is one, begins the first file's line.
        const std::size_t after = tail.find('\n', 1);
        EXPECT_EQ(after == std::string::npos ? "" : tail.substr(after), c.lines);
    }
}

TEST(Map, OneFileHasNoFileLines) {
    MapLayout layout = one_file(16);
    // A single name is not enough for a file line, because it would only repeat the line of the
    // image.
    layout.names = {"PROG.bin"};
    EXPECT_EQ(from_data_at(map_of({{0, 4}}, layout)), "\nDATA AT 0-3");
}

TEST(Map, ALayoutOfOneFileIsThePictureAndItsLine) {
    PlacedBytes placed;
    ASSERT_TRUE(placed.allocate(1030));
    placed.add(1029, 1030);
    test::Capture capture;
    MapLayout layout;
    layout.built = 1030;
    print_map(capture.console(), placed, layout);
    EXPECT_EQ(capture.out(), HEADER_16 + "\n000000 " + dots(64) + "\n000400 #\nDATA AT 405");
}

// The DATA AT text of `bits`, worked out on its own: ranges of set bits, a
// single one by itself, at most sixteen.
std::string ranges_text(const std::vector<bool>& bits) {
    std::string text;
    std::size_t count = 0;
    for (std::size_t at = 0; at < bits.size();) {
        if (!bits[at]) {
            ++at;
            continue;
        }
        // Stops at the first unset bit or at the end of the vector. As bits[at] is set, end is
        // always beyond at, so the outer loop moves on with every range.
        std::size_t end = at;
        while (end < bits.size() && bits[end]) ++end;
        // Ranges after the sixteenth are still counted though not written, since the count gives
        // the number before MORE.
        if (count < 16) {
            char range[64];
            if (end - at == 1) {
                // The first range brings a space and later ones a comma, so the text can follow
                // "DATA AT" directly. The cast makes the argument match %llX whatever the width of
                // size_t.
                std::snprintf(range, sizeof range, "%s%llX", count == 0 ? " " : ", ",
                              static_cast<unsigned long long>(at));
            } else {
                std::snprintf(range, sizeof range, "%s%llX-%llX", count == 0 ? " " : ", ",
                              static_cast<unsigned long long>(at), static_cast<unsigned long long>(end - 1));
            }
            text += range;
        }
        ++count;
        at = end;
    }
    if (count == 0) return "DATA AT NO OFFSET";
    if (count > 16) text += " AND " + std::to_string(count - 16) + " MORE";
    return "DATA AT" + text;
}

// Each placed byte followed on its own through mirror, swap, banks and
// lanes, for random placements of short runs.
TEST(Map, FileLinesAgreeWithBytesFollowedOneByOne) {
    // In each row the swap group divides the total, the bank size too, and a stripe of lanes *
    // width bytes divides a bank. New rows must keep to this, or the model below would index past
    // the end of a file.
    const MapLayout layouts[] = {
        layout_of(4096, 2, 4, 2048, 4, 2),  // 16 files of 512 bytes
        layout_of(4096, 1, 2, 0, 2, 1),
        layout_of(3072, 3, 8, 1024, 2, 4),
        layout_of(1024, 1, 1, 256, 8, 1),
    };
    // The seed is fixed and the standard defines the numbers of mt19937, so a failure can be
    // repeated. All layouts and rounds draw from this one generator; adding a row changes the
    // placements of those after it.
    std::mt19937 random(20240611);
    for (const MapLayout& layout : layouts) {
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(testing::Message() << "layout of " << layout.names.size() << " files, built " << layout.built
                                            << ", round " << round);
            // Runs of 1 to 12 bytes with gaps of 0 to 40: records that touch,
            // and many ranges in every file.
            std::vector<bool> built(layout.built);
            std::vector<Range> ranges;
            for (std::size_t at = random() % 41; at < layout.built;) {
                const std::size_t end = std::min(layout.built, at + 1 + random() % 12);
                ranges.push_back({at, end});
                // The same placement is kept twice: as ranges for print_map and as single bits for
                // the model. A gap of 0 gives two ranges that touch, which the bits join by
                // themselves and print_map has to join too.
                for (std::size_t o = at; o < end; ++o) built[o] = true;
                at = end + random() % 41;
            }
            const auto copies = static_cast<std::size_t>(layout.copies);
            const auto swap = static_cast<std::size_t>(layout.swap);
            const auto lanes = static_cast<std::size_t>(layout.lanes);
            const auto width = static_cast<std::size_t>(layout.lane_width);
            const std::size_t total = layout.built * copies;
            const std::size_t bank_size = layout.bank_size == 0 ? total : layout.bank_size;
            // One bit for each byte of each file; without banks, the single bank is the whole
            // total.
            std::vector<std::vector<bool>> files(layout.names.size(), std::vector<bool>(bank_size / lanes));
            for (std::size_t o = 0; o < layout.built; ++o) {
                if (!built[o]) continue;
                for (std::size_t copy = 0; copy < copies; ++copy) {
                    const std::size_t mirrored = o + copy * layout.built;
                    // Reverses the order within a group of swap bytes. With groups of 4, offset 5
                    // lies at place 1 of the group from 4, so it goes to 4 + (4 - 1 - 1) = 6. A
                    // swap of 1 changes nothing.
                    const std::size_t swapped = mirrored - mirrored % swap + (swap - 1 - mirrored % swap);
                    const std::size_t bank = swapped / bank_size;
                    const std::size_t p = swapped % bank_size;
                    const std::size_t lane = (p / width) % lanes;
                    // Whole stripes before p give width bytes each, then comes the place within
                    // the lane's own bytes. With 4 lanes of 2 bytes, p = 13 is in lane 6 % 4 = 2
                    // at offset (13 / 8) * 2 + 13 % 2 = 3. Both at() calls throw on a wrong index,
                    // so a mistake in the model cannot go unnoticed as a stray write.
                    files.at(bank * lanes + lane).at((p / (lanes * width)) * width + p % width) = true;
                }
            }
            std::string expected = std::string("\n") + ranges_text(built);
            // The files follow in the order of layout.names, which is also the order in which
            // their lines are expected.
            for (std::size_t file = 0; file < files.size(); ++file)
                expected += std::string("\n") + layout.names[file] + ": " + ranges_text(files[file]);
            EXPECT_EQ(from_data_at(map_of(ranges, layout)), expected);
        }
    }
}

}  // namespace
}  // namespace zumarok
