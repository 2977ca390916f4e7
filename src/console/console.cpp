/*
 * Writes a run's printf-style messages to two streams, either of which may be null. Standard error
 * text is built in memory first, so that err_line_open can record whether it ended its line. The
 * location, reason and line-ending helpers all go through error, which keeps that flag right.
 */
#include "console/console.h"

#include <cinttypes>
#include <cstdarg>
#include <string>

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
    // Formatted first, to see how the text begins and ends.
    va_list args;
    va_start(args, format);
    // Measuring uses up args, so the pass that writes needs its own copy.
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    if (text.empty()) return;
    if (err_line_open && text.front() != '\n') std::fputc('\n', err);
    std::fwrite(text.data(), 1, text.size(), err);
    err_line_open = text.back() != '\n';
    std::fflush(err);
}

void Console::end_line() const {
    if (err_line_open) error("\n");
}

void report_location(const Console& console, const std::string& name, Location where, const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The leading line end keeps error from adding another; the line stays open unless the
    // explanation ends it.
    console.error("\n%s:%" PRIu64 ":%" PRIu64 ": %s", name.c_str(), where.line, where.column, text);
}

void tell_why(const Console& console, const sys::Failure& failure) {
    const std::string why = sys::describe(failure);
    if (!why.empty()) console.error("%s\n", why.c_str());
}

std::string format_kilobytes(std::int64_t bytes) {
    // bytes / 1024 is exact in binary, so the rounding can be done on
    // integers: tenths = round(bytes * 10 / 1024), halves away from zero.
    bool negative = bytes < 0;
    // Negating as unsigned also works for the lowest int64_t, where signed negation would
    // overflow.
    std::uint64_t magnitude = negative ? 0u - static_cast<std::uint64_t>(bytes) : static_cast<std::uint64_t>(bytes);
    // Adding half the divisor rounds halves up: 1280 gives 13312 / 1024 = 13, printed as 1.3.
    std::uint64_t tenths = (magnitude * 10u + 512u) / 1024u;
    std::string text = negative ? "-" : "";
    text += std::to_string(tenths / 10u);
    text += '.';
    text += static_cast<char>('0' + tenths % 10u);
    return text;
}

}  // namespace zumarok
