// The two CRCs against Python's zlib and binascii, on buffers of every
// alignment and a large one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "output/checksum.h"
#include "support.h"

namespace zumarok {
namespace {

using test::TempDir;

// The tests' random bytes, as the image's bytes.
std::vector<unsigned char> random_bytes(std::size_t size, unsigned seed) {
    const std::string bytes = test::random_bytes(size, seed);
    // The braces hold two iterators, which can't convert to unsigned char, so this picks the range
    // constructor and not a two-element list.
    return {bytes.begin(), bytes.end()};
}


// The span borrows the string's storage; a temporary argument lasts only until the end of the full
// expression that makes the call.
std::span<const unsigned char> bytes_of(const std::string& text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

TEST(Checksum, CrcsMatchPython) {
    // Empty input, lengths on either side of 8 and 16, and two large ones that leave 3 and 5 bytes
    // over after whole groups of 8.
    const std::size_t sizes[] = {0, 1, 7, 8, 9, 15, 16, 17, 64 * 1024 + 3, 1024 * 1024 + 5};
    TempDir dir;
    std::string names;
    std::ostringstream expected;
    char line[32];
    for (std::size_t n = 0; n < std::size(sizes); ++n) {
        const std::vector<unsigned char> bytes = random_bytes(sizes[n], static_cast<unsigned>(n + 100));
        const std::string name = "buffer" + std::to_string(n);
        dir.write(name, std::string(bytes.begin(), bytes.end()));
        names += " '" + dir.file(name) + "'";
        // Each line takes 8 + 1 + 4 + 1 characters plus the terminator, 15 of the 32 bytes.
        std::snprintf(line, sizeof line, "%08X %04X\n", static_cast<unsigned>(crc32(bytes)),
                      static_cast<unsigned>(crc16_ccitt_false(bytes)));
        expected << line;
    }
    // The script uses single quotes because the shell's double quotes enclose it. Starting crc_hqx
    // at 0xFFFF gives the CCITT-FALSE variant.
    const std::string command =
        "python3 -c \"import sys, zlib, binascii\n"
        "for p in sys.argv[1:]:\n"
        "    b = open(p, 'rb').read()\n"
        "    print('%08X %04X' % (zlib.crc32(b), binascii.crc_hqx(b, 0xFFFF)))\" " +
        names + " > '" + dir.file("python.txt") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "python3 did not run: " << command;
    EXPECT_EQ(dir.read("python.txt"), expected.str());
    // The standard check strings too, through the same functions.
    EXPECT_EQ(crc32(bytes_of("123456789")), 0xCBF43926u);
    EXPECT_EQ(crc16_ccitt_false(bytes_of("123456789")), 0x29B1u);
    // With no bytes, CRC-32's initial and final inversions cancel to 0, while the 16-bit CRC keeps
    // its start value.
    EXPECT_EQ(crc32(bytes_of("")), 0u);
    EXPECT_EQ(crc16_ccitt_false(bytes_of("")), 0xFFFFu);
}

}  // namespace
}  // namespace zumarok
