// The table of parts: every part by the spellings people write, and names
// that are close to a part's but name none.
#include "output/chips.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zumarok {
namespace {

constexpr std::int64_t K = 1024;

TEST(Chips, EachPartIsFoundByItsSpellings) {
    const struct {
        std::vector<const char*> spellings;
        const char* name;
        std::int64_t size;
        int width;
    } cases[] = {
        {{"2716", "27C16", "27c16"}, "2716", 2 * K, 1},
        {{"2732", "27C32"}, "2732", 4 * K, 1},
        {{"2764", "27C64", "27c64"}, "2764", 8 * K, 1},
        {{"28C64", "28c64"}, "28C64", 8 * K, 1},
        {{"27128", "27C128"}, "27128", 16 * K, 1},
        {{"27256", "27C256", "27c256"}, "27256", 32 * K, 1},
        {{"28C256", "28c256"}, "28C256", 32 * K, 1},
        {{"27512", "27C512"}, "27512", 64 * K, 1},
        {{"27C010", "27c010", "27010", "27C1001", "27c1001", "271001"}, "27C010", 128 * K, 1},
        {{"27C020", "27020", "27C2001", "272001"}, "27C020", 256 * K, 1},
        {{"27C040", "27c040", "27040", "27C4001"}, "27C040", 512 * K, 1},
        {{"29F040", "29f040"}, "29F040", 512 * K, 1},
        {{"27C080", "27080", "27C801", "27c801", "27801"}, "27C080", 1024 * K, 1},
        {{"27C1024", "271024", "27c1024"}, "27C1024", 128 * K, 2},
        {{"27C2048", "272048"}, "27C2048", 256 * K, 2},
        {{"27C4096", "274096"}, "27C4096", 512 * K, 2},
        {{"27C400", "27400", "27c400"}, "27C400", 512 * K, 2},
        {{"27C800", "27800"}, "27C800", 1024 * K, 2},
        {{"27C160", "27160"}, "27C160", 2048 * K, 2},
        {{"27C322", "27322", "27c322"}, "27C322", 4096 * K, 2},
    };
    std::vector<std::string> names;
    for (const auto& c : cases) {
        names.push_back(c.name);
        for (const char* spelling : c.spellings) {
            SCOPED_TRACE(spelling);
            const Chip* chip = find_chip(spelling);
            ASSERT_NE(chip, nullptr);
            EXPECT_STREQ(chip->name, c.name);
            EXPECT_EQ(chip->size, c.size);
            EXPECT_EQ(chip->width, c.width);
        }
    }
    // The list --help prints holds these parts and no other, in this order,
    // and each of its entries is the one its own name finds.
    std::vector<std::string> listed;
    for (const Chip& chip : all_chips()) {
        listed.push_back(chip.name);
        EXPECT_EQ(find_chip(chip.name), &chip) << chip.name;
    }
    EXPECT_EQ(listed, names);
}

TEST(Chips, NamesCloseToAPartAreRefused) {
    const char* const names[] = {
        "",
        "27",
        "27C",
        "C256",
        "256",
        "2725",
        "272560",
        "27C2560",
        "27C999",
        "27CC256",
        "27C 256",
        " 27256",
        "27256 ",
        "27256A",
        "27-256",
        "0x27256",
        // Only the C right after 27 may be left out, not that of 28C or the F of 29F.
        "28256",
        "2864",
        "29040",
        "29C040",
        "28F040",
        // 2740 is not 27C040 short of its 0, nor 27C40 a part.
        "2740",
        "27C40",
        "27C0400",
        "27C00040",
        // No aliases beyond the standard ones.
        "27C101",
        "27C8001",
        "27C1002",
        "27C4000",
        "27C1000",
    };
    for (const char* name : names) EXPECT_EQ(find_chip(name), nullptr) << '"' << name << '"';
}

}  // namespace
}  // namespace zumarok
