// Which bytes records placed: ranges noted, bytes tested and set, and the
// ranges walked, across the boundaries of the 64-bit words.
#include <gtest/gtest.h>

#include <cstddef>
#include <utility>
#include <vector>

#include "image/image.h"

namespace zumarok {
namespace {

using Range = std::pair<std::size_t, std::size_t>;

struct Step {
    Range range;  // noted with add, or with single = true, set byte by byte
    bool single = false;
};

TEST(PlacedBytes, AnswersLikeABitPerByte) {
    constexpr std::size_t SIZE = 200;
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::vector<Range> ranges;
    } cases[] = {
        {"nothing", {}, {}},
        {"one byte at 63", {{{63, 64}}}, {{63, 64}}},
        {"one byte at 64", {{{64, 65}}}, {{64, 65}}},
        {"one byte at 65", {{{65, 66}}}, {{65, 66}}},
        {"one byte at 128", {{{128, 129}}}, {{128, 129}}},
        {"a run across a word", {{{60, 70}}, {{70, 130}}}, {{60, 130}}},
        {"runs with a hole", {{{0, 63}}, {{65, 128}}}, {{0, 63}, {65, 128}}},
        {"the last byte", {{{199, 200}}}, {{199, 200}}},
        {"a run noted last is seen", {{{10, 20}}, {{20, 64}}, {{64, 129}}}, {{10, 129}}},
        {"bytes set one by one join a run", {{{63, 64}, true}, {{64, 66}}, {{66, 67}, true}}, {{63, 67}}},
        {"descending", {{{128, 192}}, {{64, 128}}, {{0, 64}}}, {{0, 192}}},
        {"a record over one placed before", {{{0x80, 0xA0}}, {{0x70, 0x90}, true}}, {{0x70, 0xA0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlacedBytes placed;
        ASSERT_TRUE(placed.allocate(SIZE));
        std::vector<bool> model(SIZE);
        for (const Step& step : c.steps) {
            if (step.single) {
                for (std::size_t at = step.range.first; at < step.range.second; ++at) {
                    EXPECT_EQ(placed.test_and_set(at), model[at]) << at;
                    model[at] = true;
                }
            } else {
                placed.add(step.range.first, step.range.second);
                for (std::size_t at = step.range.first; at < step.range.second; ++at) model[at] = true;
            }
            // Every range of the image asked after each step.
            for (std::size_t first = 0; first < SIZE; ++first) {
                bool none = true;
                for (std::size_t end = first + 1; end <= SIZE; ++end) {
                    none = none && !model[end - 1];
                    ASSERT_EQ(placed.none(first, end), none) << first << ".." << end;
                }
            }
        }
        std::vector<Range> ranges;
        placed.for_each_range([&](std::size_t first, std::size_t end) { ranges.emplace_back(first, end); });
        EXPECT_EQ(ranges, c.ranges);
    }
}

TEST(PlacedBytes, ARunNotedLastIsWalked) {
    // Nothing but add before the walk: the run is only noted, never set.
    PlacedBytes placed;
    ASSERT_TRUE(placed.allocate(1000));
    placed.add(100, 900);
    std::vector<Range> ranges;
    placed.for_each_range([&](std::size_t first, std::size_t end) { ranges.emplace_back(first, end); });
    EXPECT_EQ(ranges, (std::vector<Range>{{100, 900}}));
    EXPECT_TRUE(placed.test_and_set(899));
    EXPECT_FALSE(placed.test_and_set(900));
}

}  // namespace
}  // namespace zumarok
