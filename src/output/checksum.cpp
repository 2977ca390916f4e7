/*
 * Turns a checksum request given as text into bytes stored in an image. parse_checksum builds the
 * request, checksum_fault tests it against the image size, and apply_checksum relies on that test
 * when it computes the value over the range and writes it at the offset. The test and the
 * computation both take their range from checksum_range, so they agree on its defaults. The CRC
 * tables are constants, and no state is kept between calls.
 */
#include "output/checksum.h"

#include <array>
#include <cctype>
#include <cinttypes>
#include <cstdio>

namespace zumarok {

namespace {

// The names are lower case because parse_checksum lowers its input before it compares them.
struct Kind {
    const char* text;
    ChecksumKind kind;
};
const Kind KINDS[] = {
    {"sum8", ChecksumKind::SUM8},       {"sum16be", ChecksumKind::SUM16BE}, {"sum16le", ChecksumKind::SUM16LE},
    {"crc16be", ChecksumKind::CRC16BE}, {"crc16le", ChecksumKind::CRC16LE}, {"crc32be", ChecksumKind::CRC32BE},
    {"crc32le", ChecksumKind::CRC32LE},
};

// Hex of one to eight digits, either case.
std::optional<std::uint64_t> parse_offset(const std::string& text) {
    // Eight digits keep an offset within 32 bits, so adding a width to it later cannot overflow 64
    // bits.
    if (text.empty() || text.size() > 8) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : c >= 'a' && c <= 'f'                      ? c - 'a' + 10
                          : c >= 'A' && c <= 'F'                      ? c - 'A' + 10
                                                                      : -1;
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    return value;
}

// The reflected CRC-32 tables, as zlib's, for eight bytes at a time: the
// first is the one-byte table, and table k gives a byte's CRC followed by k
// zero bytes.
constexpr std::array<std::array<std::uint32_t, 256>, 8> CRC32_TABLES = [] {
    std::array<std::array<std::uint32_t, 256>, 8> tables{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        // The low bit leaves first. For n = 0x80 seven steps only shift, down to 1, and the eighth
        // gives 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][n] = c;
    }
    // Each table feeds one more zero byte to the table before it, so k has to rise from 1.
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t n = 0; n < 256; ++n)
            tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFF];
    return tables;
}();

// Four bytes as a little-endian value, on any host.
std::uint32_t load_le32(const unsigned char* p) {
    // The first byte is the lowest: 78 56 34 12 gives 0x12345678. Four bytes must be readable at
    // p.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The CRC-16/CCITT table, not reflected.
constexpr std::array<std::uint16_t, 256> CRC16_TABLE = [] {
    std::array<std::uint16_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n << 8;
        // Bits pushed above bit 15 stay in c, but the test ignores them and the cast below drops
        // them. For n = 1 the eighth step gives 0x11021, stored as 0x1021.
        for (int k = 0; k < 8; ++k) c = (c & 0x8000) != 0 ? (c << 1) ^ 0x1021 : c << 1;
        table[n] = static_cast<std::uint16_t>(c);
    }
    return table;
}();

bool big_endian(ChecksumKind kind) {
    return kind == ChecksumKind::SUM16BE || kind == ChecksumKind::CRC16BE || kind == ChecksumKind::CRC32BE;
}

}  // namespace

// Splits at the first '@', the first comma and the first dash. A second one of these ends up in
// the text of an offset, where parse_offset refuses it, as it does blanks.
std::optional<ChecksumRequest> parse_checksum(const std::string& text) {
    const std::size_t at = text.find('@');
    if (at == std::string::npos) return std::nullopt;
    std::string name = text.substr(0, at);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ChecksumRequest request;
    bool known = false;
    for (const Kind& kind : KINDS) {
        if (name != kind.text) continue;
        request.kind = kind.kind;
        known = true;
    }
    if (!known) return std::nullopt;
    const std::string rest = text.substr(at + 1);
    const std::size_t comma = rest.find(',');
    // Without a comma, substr takes npos as its length and so yields the whole rest.
    const std::optional<std::uint64_t> offset = parse_offset(rest.substr(0, comma));
    if (!offset) return std::nullopt;
    request.offset = *offset;
    if (comma == std::string::npos) return request;
    const std::string range = rest.substr(comma + 1);
    const std::size_t dash = range.find('-');
    if (dash == std::string::npos) return std::nullopt;
    const std::optional<std::uint64_t> from = parse_offset(range.substr(0, dash));
    const std::optional<std::uint64_t> to = parse_offset(range.substr(dash + 1));
    // Equal ends are accepted as a range of one byte.
    if (!from || !to || *from > *to) return std::nullopt;
    request.range_given = true;
    request.from = *from;
    request.to = *to;
    return request;
}

int checksum_width(ChecksumKind kind) {
    switch (kind) {
        case ChecksumKind::SUM8:
            return 1;
        case ChecksumKind::SUM16BE:
        case ChecksumKind::SUM16LE:
        case ChecksumKind::CRC16BE:
        case ChecksumKind::CRC16LE:
            return 2;
        case ChecksumKind::CRC32BE:
        case ChecksumKind::CRC32LE:
            break;
    }
    return 4;
}

const char* checksum_name(ChecksumKind kind) {
    switch (kind) {
        case ChecksumKind::SUM8:
            return "SUM8";
        case ChecksumKind::SUM16BE:
        case ChecksumKind::SUM16LE:
            return "SUM16";
        case ChecksumKind::CRC16BE:
        case ChecksumKind::CRC16LE:
            return "CRC16";
        case ChecksumKind::CRC32BE:
        case ChecksumKind::CRC32LE:
            break;
    }
    return "CRC32";
}

const char* checksum_order(ChecksumKind kind) {
    // A single byte has no order, so callers must be ready for null.
    if (kind == ChecksumKind::SUM8) return nullptr;
    return big_endian(kind) ? "BIG-ENDIAN" : "LITTLE-ENDIAN";
}

std::pair<std::uint64_t, std::uint64_t> checksum_range(const ChecksumRequest& request, std::uint64_t size) {
    if (request.range_given) return {request.from, request.to};
    // An empty image gives 0-0 instead of letting size - 1 wrap round.
    if (request.kind == ChecksumKind::SUM8) return {0, size == 0 ? 0 : size - 1};
    // A slot at 7FFC covers 0-7FFB. Offset 0 also gives 0-0, a range that checksum_fault refuses.
    return {0, request.offset == 0 ? 0 : request.offset - 1};
}

std::string checksum_fault(const ChecksumRequest& request, std::uint64_t size) {
    char text[160];
    const auto width = static_cast<std::uint64_t>(checksum_width(request.kind));
    const auto [from, to] = checksum_range(request, size);
    // The last byte of the slot: four bytes at 7FFE end at 8001, outside an image of 8000 bytes
    // (all hex). An empty image fails this first test for every request.
    const std::uint64_t last = request.offset + width - 1;
    if (last >= size) {
        std::snprintf(text, sizeof text, "\nTHE CHECKSUM AT %" PRIX64 " LIES OUTSIDE THE IMAGE OF %" PRIX64 " BYTES\n",
                      request.offset, size);
    } else if (to >= size) {
        // Only the upper end is tested, since parse_checksum refuses a range that starts after its
        // end.
        std::snprintf(text, sizeof text,
                      "\nTHE CHECKSUM'S RANGE %" PRIX64 "-%" PRIX64 " LIES OUTSIDE THE IMAGE OF %" PRIX64 " BYTES\n",
                      from, to, size);
    } else if (request.kind == ChecksumKind::SUM8 && (request.offset < from || request.offset > to)) {
        // SUM8 has to lie inside its range, or its byte could not bring the sum of that range to
        // 0.
        std::snprintf(text, sizeof text, "\nTHE SUM8 AT %" PRIX64 " LIES OUTSIDE ITS RANGE %" PRIX64 "-%" PRIX64 "\n",
                      request.offset, from, to);
    } else if (request.kind != ChecksumKind::SUM8 && !request.range_given && request.offset == 0) {
        // Tested before the overlap below, because the default range 0-0 would otherwise be
        // reported as containing the slot.
        std::snprintf(text, sizeof text, "\nTHE CHECKSUM AT 0 HAS NO BYTES BEFORE IT\n");
    } else if (request.kind != ChecksumKind::SUM8 && request.offset <= to && last >= from) {
        // Storing the value would change bytes it was computed from. Both ends of the slot count:
        // a CRC16 at 10 overlaps the range 11-20 with its second byte.
        std::snprintf(text, sizeof text,
                      "\nTHE CHECKSUM AT %" PRIX64 " LIES IN ITS OWN RANGE %" PRIX64 "-%" PRIX64 "\n", request.offset,
                      from, to);
    } else {
        return "";
    }
    return text;
}

std::uint16_t crc16_ccitt_false(std::span<const unsigned char> bytes) {
    std::uint16_t crc = 0xFFFF;
    // The top byte of the register, mixed with the input byte, picks the table entry. No final
    // inversion follows, so empty input returns 0xFFFF.
    for (const unsigned char byte : bytes)
        crc = static_cast<std::uint16_t>((crc << 8) ^ CRC16_TABLE[((crc >> 8) ^ byte) & 0xFF]);
    return crc;
}

std::uint32_t crc32(std::span<const unsigned char> bytes) {
    const auto& t = CRC32_TABLES;
    std::uint32_t crc = 0xFFFFFFFFu;
    const unsigned char* p = bytes.data();
    std::size_t left = bytes.size();
    for (; left >= 8; left -= 8, p += 8) {
        // The register is 32 bits wide, so it mixes into the first four bytes only.
        const std::uint32_t low = crc ^ load_le32(p);
        const std::uint32_t high = load_le32(p + 4);
        // A byte's table number is how many bytes of the block follow it: seven for the first,
        // none for the last.
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
              t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    }
    // The up to seven bytes left over go singly; 20 bytes make two blocks and four single steps.
    for (; left > 0; --left, ++p) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::uint32_t apply_checksum(const ChecksumRequest& request, std::span<unsigned char> image) {
    // checksum_fault has put the range and the slot inside the image, so
    // every offset here is below its size.
    const auto [from, to] = checksum_range(request, image.size());
    const auto at = static_cast<std::size_t>(request.offset);
    // A view of the image, not a copy, so the byte cleared for SUM8 is seen as 0 here too. The 1
    // is added because both ends are included.
    const std::span<unsigned char> range =
        image.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from + 1));
    std::uint32_t value = 0;
    switch (request.kind) {
        case ChecksumKind::SUM8: {
            // The slot's own byte counts as 0 while the rest is summed.
            image[at] = 0;
            std::uint32_t sum = 0;
            for (const unsigned char byte : range) sum += byte;
            // A sum of 0x1F0 gives 0x10. The outer mask turns 0x100 into 0 when the low byte is
            // already 0.
            value = (0x100u - (sum & 0xFFu)) & 0xFFu;
            break;
        }
        case ChecksumKind::SUM16BE:
        case ChecksumKind::SUM16LE: {
            std::uint32_t sum = 0;
            for (const unsigned char byte : range) sum += byte;
            value = sum & 0xFFFFu;
            break;
        }
        case ChecksumKind::CRC16BE:
        case ChecksumKind::CRC16LE:
            value = crc16_ccitt_false(range);
            break;
        case ChecksumKind::CRC32BE:
        case ChecksumKind::CRC32LE:
            value = crc32(range);
            break;
    }
    const auto width = static_cast<std::size_t>(checksum_width(request.kind));
    for (std::size_t k = 0; k < width; ++k) {
        // For four bytes the shifts run 24, 16, 8, 0 in big-endian order and 0, 8, 16, 24 in
        // little-endian.
        const std::size_t shift = 8 * (big_endian(request.kind) ? width - 1 - k : k);
        image[at + k] = static_cast<unsigned char>(value >> shift);
    }
    return value;
}

}  // namespace zumarok
