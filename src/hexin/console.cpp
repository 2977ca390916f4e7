#include "hexin/console.h"

#include <cstdarg>

namespace zumarok {

void Console::print(const char* format, ...) const {
    if (out == nullptr) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(out, format, args);
    va_end(args);
}

void Console::error(const char* format, ...) const {
    if (err == nullptr) return;
    if (out != nullptr) std::fflush(out);
    va_list args;
    va_start(args, format);
    std::vfprintf(err, format, args);
    va_end(args);
    std::fflush(err);
}

}  // namespace zumarok

namespace zumarok {

std::string format_kilobytes(std::int64_t bytes) {
    // bytes / 1024 is exact in binary, so the rounding can be done on
    // integers: tenths = round(bytes * 10 / 1024), halves away from zero.
    bool negative = bytes < 0;
    std::uint64_t magnitude = negative ? 0u - static_cast<std::uint64_t>(bytes) : static_cast<std::uint64_t>(bytes);
    std::uint64_t tenths = (magnitude * 10u + 512u) / 1024u;
    std::string text = negative ? "-" : "";
    text += std::to_string(tenths / 10u);
    text += '.';
    text += static_cast<char>('0' + tenths % 10u);
    return text;
}

}  // namespace zumarok
