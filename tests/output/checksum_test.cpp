// The checksum written into the image: the option's text, where it may go,
// and the values and byte orders it writes.
#include "output/checksum.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace zumarok {
namespace {

using test::TempDir;

// The tests' random bytes, as the image's bytes.
std::vector<unsigned char> random_bytes(std::size_t size, unsigned seed) {
    const std::string bytes = test::random_bytes(size, seed);
    // The chars of a std::string may be signed; converting them to unsigned char makes a char of
    // -1 into 0xFF, so the values compare directly with the bytes of an image.
    return {bytes.begin(), bytes.end()};
}


// A text that does not parse fails the test through EXPECT, because ASSERT cannot stand in a
// function that returns a value. A default request then goes back, so the caller does not read an
// empty optional.
ChecksumRequest parsed(const std::string& text) {
    const std::optional<ChecksumRequest> request = parse_checksum(text);
    EXPECT_TRUE(request.has_value()) << text;
    return request.value_or(ChecksumRequest{});
}

TEST(Checksum, ParsesKindOffsetAndRange) {
    using K = ChecksumKind;
    // Numbers are hexadecimal without a prefix, so 10 means 0x10, and case does not matter in
    // kinds or digits. Both ends of a range are inclusive, which lets 10-10 name a single byte.
    // Without a range, from and to stay 0, and range_given is what tells that apart from a real
    // range of 0-0.
    const struct {
        const char* text;
        K kind;
        std::uint64_t offset;
        bool range_given;
        std::uint64_t from, to;
    } good[] = {
        {"sum8@7FFF", K::SUM8, 0x7FFF, false, 0, 0},
        {"SUM8@0", K::SUM8, 0, false, 0, 0},
        {"sum16be@10", K::SUM16BE, 0x10, false, 0, 0},
        {"SUM16LE@1234,0-FFF", K::SUM16LE, 0x1234, true, 0, 0xFFF},
        {"crc16be@abCD", K::CRC16BE, 0xABCD, false, 0, 0},
        {"CRC16LE@10,10-10", K::CRC16LE, 0x10, true, 0x10, 0x10},
        {"crc32be@FFFFFFFF", K::CRC32BE, 0xFFFFFFFF, false, 0, 0},
        {"crc32le@00000010,00000000-ffffffff", K::CRC32LE, 0x10, true, 0, 0xFFFFFFFF},
    };
    for (const auto& c : good) {
        SCOPED_TRACE(c.text);
        const ChecksumRequest request = parsed(c.text);
        EXPECT_EQ(request.kind, c.kind);
        EXPECT_EQ(request.offset, c.offset);
        EXPECT_EQ(request.range_given, c.range_given);
        EXPECT_EQ(request.from, c.from);
        EXPECT_EQ(request.to, c.to);
    }
    // Near misses of the texts above: a kind without its byte order, nine digits where eight still
    // pass, a prefix, a sign, a blank, half a range, and 6-5, which ends before it starts.
    const char* const bad[] = {
        "",
        "sum8",
        "sum8@",
        "@10",
        "sum@10",
        "sum32@10",
        "crc32@10",
        "crc8@10",
        "sum8@123456789",
        "sum8@0x10",
        "sum8@-1",
        "sum8@+1",
        "sum8@g",
        "sum8@10@20",
        " sum8@10",
        "sum8@10 ",
        "sum8 @10",
        "sum8@10,",
        "sum8@10,5",
        "sum8@10,5-",
        "sum8@10,-5",
        "sum8@10,6-5",
        "sum8@10,1-2-3",
        "sum8@10,1-2,3",
        "sum8@10,1-123456789",
        "sum8@10,123456789-FFFFFFFFF",
        "sum8@10,1 -2",
    };
    // The quotes make a blank at either end of the text visible in a failure.
    for (const char* text : bad) EXPECT_FALSE(parse_checksum(text).has_value()) << '"' << text << '"';
}

// Each kind over "123456789", written after it with the default range: the
// standard check values, in the byte order the kind names.
TEST(Checksum, CheckValuesAndByteOrders) {
    using K = ChecksumKind;
    const struct {
        K kind;
        const char* name;
        // Null for SUM8, since a single byte has no order.
        const char* order;
        std::uint32_t value;
        std::vector<unsigned char> written;
    } cases[] = {
        // 0x31 + ... + 0x39 = 0x1DD, and 0x23 brings it to 0x200.
        {K::SUM8, "SUM8", nullptr, 0x23, {0x23}},
        {K::SUM16BE, "SUM16", "BIG-ENDIAN", 0x01DD, {0x01, 0xDD}},
        {K::SUM16LE, "SUM16", "LITTLE-ENDIAN", 0x01DD, {0xDD, 0x01}},
        {K::CRC16BE, "CRC16", "BIG-ENDIAN", 0x29B1, {0x29, 0xB1}},
        {K::CRC16LE, "CRC16", "LITTLE-ENDIAN", 0x29B1, {0xB1, 0x29}},
        {K::CRC32BE, "CRC32", "BIG-ENDIAN", 0xCBF43926, {0xCB, 0xF4, 0x39, 0x26}},
        {K::CRC32LE, "CRC32", "LITTLE-ENDIAN", 0xCBF43926, {0x26, 0x39, 0xF4, 0xCB}},
    };
    const std::string check = "123456789";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + std::string(c.order != nullptr ? c.order : ""));
        EXPECT_EQ(checksum_name(c.kind), std::string(c.name));
        EXPECT_EQ(checksum_order(c.kind) == nullptr, c.order == nullptr);
        if (c.order != nullptr && checksum_order(c.kind) != nullptr) {
            EXPECT_STREQ(checksum_order(c.kind), c.order);
        }
        const int width = checksum_width(c.kind);
        ASSERT_EQ(static_cast<std::size_t>(width), c.written.size());

        // What the slot held before counts for nothing.
        std::vector<unsigned char> image(check.begin(), check.end());
        // Had SUM8 counted the old 0xA5 in its slot, 0x1DD + 0xA5 = 0x282 would need 0x7E to reach
        // 0x300, not 0x23.
        image.resize(check.size() + c.written.size(), 0xA5);
        ChecksumRequest request;
        request.kind = c.kind;
        request.offset = check.size();
        // The default range depends on the kind. SUM8 covers the whole image with its own slot, 0
        // to 9 here; the others stop right before their slot, at 8, since they cannot cover the
        // bytes they write.
        const auto range = checksum_range(request, image.size());
        EXPECT_EQ(range.first, 0u);
        EXPECT_EQ(range.second, c.kind == K::SUM8 ? image.size() - 1 : check.size() - 1);
        // An empty text means that the checksum fits. The ASSERT keeps apply_checksum from running
        // on a request that was refused.
        ASSERT_EQ(checksum_fault(request, image.size()), "");
        // The value returned is the number itself, the same for both byte orders; the order shows
        // in the bytes of the slot alone.
        EXPECT_EQ(apply_checksum(request, image), c.value);
        EXPECT_EQ(std::string(image.begin(), image.begin() + 9), check);
        EXPECT_EQ(std::vector<unsigned char>(image.begin() + 9, image.end()), c.written);
    }
}

// A given range is summed as given, and bytes outside it stay as they were.
TEST(Checksum, GivenRangeCoversOnlyItsBytes) {
    std::vector<unsigned char> image = random_bytes(0x100, 1);
    const std::vector<unsigned char> before = image;
    // The range ends at 7F, right before the slot at 80, and holds 0x7F - 0x10 + 1 = 0x70 bytes.
    const ChecksumRequest request = parsed("crc32be@80,10-7F");
    EXPECT_EQ(checksum_range(request, image.size()), std::make_pair(std::uint64_t{0x10}, std::uint64_t{0x7F}));
    ASSERT_EQ(checksum_fault(request, image.size()), "");
    const std::uint32_t value = apply_checksum(request, image);
    // The expected value comes from crc32 itself, so this checks which bytes are taken; that the
    // CRC is right is checked by the values for "123456789".
    EXPECT_EQ(value, crc32(std::span(before).subspan(0x10, 0x70)));
    for (std::size_t at = 0; at < image.size(); ++at)
        if (at < 0x80 || at > 0x83) {
            EXPECT_EQ(image[at], before[at]) << at;
        }
}

// An option ROM's bytes sum to 0 modulo 256 with the sum8 in its last byte;
// a sum8 inside a range makes that range alone sum to 0.
TEST(Checksum, Sum8MakesItsRangeSumToZero) {
    // A range left out means the whole image, even when the slot lies in its middle, as with
    // sum8@5. In the image of one byte the slot is all there is, so the byte must become 0.
    const struct {
        const char* text;
        std::size_t size;
        std::size_t from, to;
    } cases[] = {
        {"sum8@0", 1, 0, 0},           {"sum8@1FF", 0x200, 0, 0x1FF},    {"sum8@7FFF", 0x8000, 0, 0x7FFF},
        {"sum8@5", 0x8000, 0, 0x7FFF}, {"sum8@7F,0-7F", 0x100, 0, 0x7F}, {"sum8@80,80-FF", 0x100, 0x80, 0xFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ChecksumRequest request = parsed(c.text);
        // The size is also the seed, so a failing case gives the same bytes when it is run again.
        std::vector<unsigned char> image = random_bytes(c.size, static_cast<unsigned>(c.size));
        const std::vector<unsigned char> before = image;
        ASSERT_EQ(checksum_fault(request, image.size()), "");
        const std::uint32_t value = apply_checksum(request, image);
        EXPECT_EQ(value, image[static_cast<std::size_t>(request.offset)]);
        unsigned sum = 0;
        for (std::size_t at = 0; at < image.size(); ++at) {
            if (at >= c.from && at <= c.to) {
                sum += image[at];
            } else {
                EXPECT_EQ(image[at], before[at]) << at;
            }
        }
        EXPECT_EQ(sum % 256, 0u);
    }
}

TEST(Checksum, FaultsThatKeepItOutOfTheImage) {
    // The fault is decided from the request and a size alone, so no image is needed. A CRC32 at 10
    // fills 10 to 13: a range from 13 overlaps it, one from 14 does not. SUM8 has the opposite
    // rule and must lie inside its range. At FFFFFFFF the slot's end needs more than 32 bits;
    // wrapped to 32, it would seem to lie near the image's start.
    const struct {
        const char* text;
        std::uint64_t size;
        const char* fault;
    } cases[] = {
        {"sum8@8000", 0x8000, "\nTHE CHECKSUM AT 8000 LIES OUTSIDE THE IMAGE OF 8000 BYTES\n"},
        {"sum8@0", 0, "\nTHE CHECKSUM AT 0 LIES OUTSIDE THE IMAGE OF 0 BYTES\n"},
        {"sum16be@7FFF", 0x8000, "\nTHE CHECKSUM AT 7FFF LIES OUTSIDE THE IMAGE OF 8000 BYTES\n"},
        {"crc32le@7FFD", 0x8000, "\nTHE CHECKSUM AT 7FFD LIES OUTSIDE THE IMAGE OF 8000 BYTES\n"},
        {"crc16be@abcd", 0x100, "\nTHE CHECKSUM AT ABCD LIES OUTSIDE THE IMAGE OF 100 BYTES\n"},
        {"crc32le@FFFFFFFF", 0x4000000, "\nTHE CHECKSUM AT FFFFFFFF LIES OUTSIDE THE IMAGE OF 4000000 BYTES\n"},
        {"crc32le@7FFC", 0x8000, ""},
        {"sum8@7FFF", 0x8000, ""},
        {"sum16le@0,2-8000", 0x8000, "\nTHE CHECKSUM'S RANGE 2-8000 LIES OUTSIDE THE IMAGE OF 8000 BYTES\n"},
        {"sum8@0,0-8000", 0x8000, "\nTHE CHECKSUM'S RANGE 0-8000 LIES OUTSIDE THE IMAGE OF 8000 BYTES\n"},
        {"crc32be@7FFC,0-7FFF", 0x8000, "\nTHE CHECKSUM AT 7FFC LIES IN ITS OWN RANGE 0-7FFF\n"},
        {"crc32be@10,0-10", 0x100, "\nTHE CHECKSUM AT 10 LIES IN ITS OWN RANGE 0-10\n"},
        {"crc32be@10,13-20", 0x100, "\nTHE CHECKSUM AT 10 LIES IN ITS OWN RANGE 13-20\n"},
        {"sum16be@10,11-11", 0x100, "\nTHE CHECKSUM AT 10 LIES IN ITS OWN RANGE 11-11\n"},
        {"crc32be@10,0-F", 0x100, ""},
        {"crc32be@10,14-FF", 0x100, ""},
        {"sum8@7FFF,0-7FFE", 0x8000, "\nTHE SUM8 AT 7FFF LIES OUTSIDE ITS RANGE 0-7FFE\n"},
        {"sum8@0,1-FF", 0x100, "\nTHE SUM8 AT 0 LIES OUTSIDE ITS RANGE 1-FF\n"},
        {"crc16le@0", 0x100, "\nTHE CHECKSUM AT 0 HAS NO BYTES BEFORE IT\n"},
        {"crc32be@0", 0x100, "\nTHE CHECKSUM AT 0 HAS NO BYTES BEFORE IT\n"},
        {"crc16le@0,2-FF", 0x100, ""},
        {"sum8@0", 0x100, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(checksum_fault(parsed(c.text), c.size), c.fault) << c.text;
}

// Both CRCs of random buffers, including the sizes around the eight bytes
// the CRC-32 takes at a time, as Python computes them.
}  // namespace
}  // namespace zumarok
