#include <cstdint>

#include "cli/cli.h"

namespace zumarok {

std::int64_t parse_size_argument(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Digits beyond what any valid size needs only have to stay out of range,
    // so the value stops growing once it is far beyond 32 bits.
    constexpr std::int64_t CEILING = std::int64_t{1} << 40;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value < CEILING) value = value * 10 + (text[i] - '0');
    }
    if (negative) value = -value;
    return value <= K_SIZE_LIMIT ? value * 1024 : value;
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

std::string make_output_name(const std::string& input_name) {
    const std::size_t slash = input_name.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::size_t stop = base;
    while (stop < input_name.size() && stop - base < 8 && input_name[stop] != '.') ++stop;
    return input_name.substr(0, stop) + ".bin";
}

}  // namespace zumarok
