// The writer and the verifier: size report, and verifications that a short,
// endless or unwritable output cannot pass.
#include "output/output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "support.h"

namespace zumarok {
namespace {

using test::Capture;
using test::record;
using test::TempDir;

// Near-ties carry the weight here: 1280 bytes is 1.25K and must give 1.3, where rounding halves to
// even would give 1.2. Small negatives keep their sign, so -51 gives -0.0.
TEST(Output, KilobytesRoundHalvesAwayFromZero) {
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {1024, "1.0"}, {1536, "1.5"},   {1000, "1.0"},       {1280, "1.3"},       {2304, "2.3"}, {0, "0.0"},
        {51, "0.0"},   {52, "0.1"},     {260, "0.3"},        {1048560, "1024.0"}, {-1, "-0.0"},  {-51, "-0.0"},
        {-52, "-0.1"}, {-1280, "-1.3"}, {-511999, "-500.0"}, {-256, "-0.3"},      {3328, "3.3"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_kilobytes(c.bytes), c.text) << c.bytes;
}

// Expected only where the read-back reaches the end of the file; the case longer than the image
// goes without it.
const std::string FIN = "\nFINISHED READING INPUT FILE. ";

// The sum taken many bytes at a time is the plain one, at every length
// around its word and lane boundaries, with bytes that fill the lanes most.
TEST(Output, ByteSumMatchesThePlainSum) {
    // At 0xFF throughout, these 3088 bytes add up to 787440, well past 65535, so the wrap to 16
    // bits is tested too.
    std::vector<unsigned char> bytes(8 * 128 * 3 + 16);
    // -1 selects the varying pattern, whose first bytes are 7, 158 and 53.
    for (int fill : {0xFF, -1}) {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>(fill >= 0 ? fill : i * 151 + 7);
        for (std::size_t offset : {0, 1, 3}) {
            std::uint32_t plain = 0;
            // Starts with an empty span; at each check `plain` holds the sum of exactly the first
            // n bytes.
            for (std::size_t n = 0; offset + n <= bytes.size(); ++n) {
                ASSERT_EQ(byte_sum(std::span<const unsigned char>(bytes.data() + offset, n)),
                          static_cast<std::uint16_t>(plain))
                    << "fill " << fill << ", offset " << offset << ", " << n << " bytes";
                // The last n already takes in the final byte, so there is no next one to add.
                if (offset + n < bytes.size()) plain += bytes[offset + n];
            }
        }
    }
}

TEST(Output, VerifierCountsTheBytesItReadsBack) {
    const struct {
        const char* name;
        std::string file;
        // Needed beside the sum: 1000 zeros and 1024 zeros both add up to 0, and only the length
        // tells them apart.
        std::int32_t image_size;
        // Messages show it in hex: 26 + 13 + 10 + 255 is 304, printed as 130.
        std::uint16_t data_sum;
        bool verified;
        std::string out;
    } cases[] = {
        {"same bytes", std::string("\x1A\r\n\xFF", 4), 4, 0x1A + 13 + 10 + 255, true,
         FIN + "\nout.bin VERIFIED, MODULO(16bit) CHECKSUMS: DATA=130, FILE=130"},
        {"missing zeros at the end", std::string(1000, '\0'), 1024, 0, false,
         FIN + "\nCHECKSUM ERROR ON out.bin \nCHECKSUMS:File=0, DATA=0\nLENGTHS:File=1000, DATA=1024"},
        {"longer than the image", std::string(20, '\0'), 16, 0, false,
         "\nCHECKSUM ERROR ON out.bin \nCHECKSUMS:File=0, DATA=0\nLENGTHS:File=17 OR MORE, DATA=16"},
        {"different bytes", "\x01\x02", 2, 4, false, FIN + "\nCHECKSUM ERROR ON out.bin \nCHECKSUMS:File=3, DATA=4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("out.bin", c.file);
        Capture capture;
        const std::string name = dir.file("out.bin");
        EXPECT_EQ(verify_output(capture.console(), name, name, c.image_size, c.data_sum, 7), c.verified);
        std::string out = capture.out();
        // The temporary folder's path is cut down to the bare name, so the expected texts can be
        // fixed strings.
        for (std::size_t at; (at = out.find(name)) != std::string::npos;) out.replace(at, name.size(), "out.bin");
        EXPECT_EQ(out, c.out);
        // A failed verification is told on standard output too.
        EXPECT_EQ(capture.err(), "");
    }
}

}  // namespace
}  // namespace zumarok
