#include <algorithm>
#include <cstdint>

#include "cli/cli.h"

namespace zumarok {

std::optional<std::int64_t> parse_size_argument(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Digits beyond what any valid size needs only have to stay out of range,
    // so the value stops growing once it is far beyond 32 bits.
    constexpr std::int64_t CEILING = std::int64_t{1} << 40;
    std::int64_t value = 0;
    const std::size_t digits = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value < CEILING) value = value * 10 + (text[i] - '0');
    }
    if (i == digits) return std::nullopt;
    // Far beyond any image however it is counted, and in range times M.
    value = std::min(value, CEILING);
    if (negative) value = -value;
    if (i == text.size()) return value <= K_SIZE_LIMIT ? value * 1024 : value;
    if (i + 1 != text.size()) return std::nullopt;
    if (text[i] == 'K' || text[i] == 'k') return value * 1024;
    if (text[i] == 'M' || text[i] == 'm') return value * 1024 * 1024;
    return std::nullopt;
}

std::optional<std::int32_t> parse_hex_argument(const std::string& text) {
    if (text.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    for (char ch : text) {
        int digit;
        if (ch >= '0' && ch <= '9') {
            digit = ch - '0';
        } else if (ch >= 'A' && ch <= 'F') {
            digit = ch - 'A' + 10;
        } else if (ch >= 'a' && ch <= 'f') {
            digit = ch - 'a' + 10;
        } else {
            return std::nullopt;
        }
        value = value * 16u + static_cast<std::uint32_t>(digit);
    }
    return static_cast<std::int32_t>(value);
}

namespace {

// Length of the UTF-8 sequence that starts with `lead`, or 0 when no
// sequence can start with it.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// True when `text` from `from` on is well-formed UTF-8 (each sequence with
// its continuation bytes; ASCII is).
bool is_utf8(const std::string& text, std::size_t from) {
    for (std::size_t i = from; i < text.size();) {
        const std::size_t n = sequence_length(static_cast<unsigned char>(text[i]));
        if (n == 0 || i + n > text.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

}  // namespace

std::string make_output_name(const std::string& input_name, PathStyle style) {
    constexpr int NAME_CHARACTERS = 8;
    const std::size_t base = file_name_start(input_name, style);
    const bool utf8 = is_utf8(input_name, base);
    std::size_t stop = base;
    for (int characters = 0; characters < NAME_CHARACTERS && stop < input_name.size() && input_name[stop] != '.';
         ++characters)
        stop += utf8 ? sequence_length(static_cast<unsigned char>(input_name[stop])) : 1;
    return input_name.substr(0, stop) + ".bin";
}


}  // namespace zumarok
