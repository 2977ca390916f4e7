// Argument conversion and output naming.
#include <gtest/gtest.h>

#include <optional>

#include "cli/cli.h"

namespace zumarok {
namespace {

TEST(Arguments, SizeFollowsTheKRule) {
    const struct {
        const char* text;
        std::int64_t bytes;
    } cases[] = {
        {"0", 0},       {"1", 1024},          {"64", 65536},        {"512", 524288},   {"513", 513},
        {"1024", 1024}, {"1048560", 0xFFFF0}, {"1048561", 0xFFFF1}, {" \t+32", 32768}, {"-1", -1024},
        {"", 0},        {"abc", 0},           {"12K", 12288},       {"0K", 0},         {"8192x", 8192},
        {"- 5", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_size_argument(c.text), c.bytes) << "'" << c.text << "'";
}

TEST(Arguments, SizeBeyondThirtyTwoBitsDoesNotWrap) {
    // 4294967297 would wrap to 1 and 4295491584 to a valid 0x80000 bytes.
    for (const char* text : {"4294967297", "4295491584", "99999999999999999999999999", "-4294967296"}) {
        const std::int64_t bytes = parse_size_argument(text);
        EXPECT_TRUE(bytes < 1 || bytes > 0xFFFF0) << text << " gives " << bytes;
    }
}

TEST(Arguments, HexArgumentsGoodAndRefused) {
    const struct {
        const char* text;
        std::optional<std::int32_t> value;
    } cases[] = {
        {"", 0},
        {"0", 0},
        {"1F0", 0x1F0},
        {"ff00", 0xFF00},
        {"A", 10},
        {"0A000", 0xA000},
        {"7FFFFFFF", 0x7FFFFFFF},
        {"80000000", INT32_MIN},
        {"FFFFFFFF", -1},
        {"00000001", 1},
        {"0x100", std::nullopt},
        {"12 ", std::nullopt},
        {" 12", std::nullopt},
        {"xyz", std::nullopt},
        {"-1", std::nullopt},
        {"100000000", std::nullopt},  // nine digits
        {"000000000", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_hex_argument(c.text), c.value) << "'" << c.text << "'";
}

TEST(Arguments, OutputNameKeepsTheDirectory) {
    const struct {
        const char* input;
        const char* output;
    } cases[] = {
        {"PROG.HEX", "PROG.bin"},
        {"LONGNAME1.HEX", "LONGNAME.bin"},
        {"prog", "prog.bin"},
        {"a.b.c", "a.bin"},
        {".hex", ".bin"},
        {"build/firmware.hex", "build/firmware.bin"},
        {"./prog.hex", "./prog.bin"},
        {"/tmp/very.long/LONGNAME1.HEX", "/tmp/very.long/LONGNAME.bin"},
        {"dir.d/noext", "dir.d/noext.bin"},
        {"dir/", "dir/.bin"},
        {"C:\\HEX\\PROG.HEX", "C:\\HEX\\P.bin"},
        {"..\\PROG.HEX", ".bin"},
    };
    for (const auto& c : cases) EXPECT_EQ(make_output_name(c.input), c.output) << c.input;
}

}  // namespace
}  // namespace zumarok
