// A checksum written into the image, as the processor or its boot code
// checks it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace zumarok {

enum class ChecksumKind { SUM8, SUM16BE, SUM16LE, CRC16BE, CRC16LE, CRC32BE, CRC32LE };

struct ChecksumRequest {
    ChecksumKind kind = ChecksumKind::SUM8;
    // Where its bytes go: an image offset.
    std::uint64_t offset = 0;
    // The range, both ends included, where given.
    bool range_given = false;
    std::uint64_t from = 0;
    std::uint64_t to = 0;
};

// "KIND@OFFSET" or "KIND@OFFSET,FROM-TO": KIND one of sum8, sum16be,
// sum16le, crc16be, crc16le, crc32be and crc32le in either case; the
// offsets hex of at most eight digits. No value for anything else, a range
// whose start lies after its end among it.
std::optional<ChecksumRequest> parse_checksum(const std::string& text);

// The bytes it takes: 1, 2 or 4.
int checksum_width(ChecksumKind kind);
// How the report names it: "SUM8", "SUM16", "CRC16", "CRC32".
const char* checksum_name(ChecksumKind kind);
// "BIG-ENDIAN" or "LITTLE-ENDIAN"; null for SUM8.
const char* checksum_order(ChecksumKind kind);

// The range it covers in an image of `size` bytes: the one given, or every
// byte before its offset, or for SUM8 the whole image.
std::pair<std::uint64_t, std::uint64_t> checksum_range(const ChecksumRequest& request, std::uint64_t size);

// Why the checksum cannot go into an image of `size` bytes, as the line the
// run prints on standard error; empty where it can.
std::string checksum_fault(const ChecksumRequest& request, std::uint64_t size);

// Computes the checksum over its range of `image`, which checksum_fault
// accepted, writes its bytes at its offset in its byte order, and returns
// its value. SUM8 is the byte that makes the sum of the range, itself
// included, 0 modulo 256; SUM16 the 16-bit sum of the range's bytes; CRC16
// CRC-16/CCITT-FALSE; CRC32 as zlib computes it.
std::uint32_t apply_checksum(const ChecksumRequest& request, std::span<unsigned char> image);

// The two CRCs of `bytes`.
std::uint16_t crc16_ccitt_false(std::span<const unsigned char> bytes);
std::uint32_t crc32(std::span<const unsigned char> bytes);

}  // namespace zumarok
