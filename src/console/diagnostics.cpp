/*
 * Turns findings into text and hands them to the run's console. The printf-style calls format
 * first, then pass the finished string to the virtual report, alert or at, so a sink implements
 * only the string forms. A read failure mutes the console sink for good.
 */
#include "console/diagnostics.h"

#include <cstdarg>
#include <cstdio>

namespace zumarok {

namespace {
std::string vformat(const char* format, va_list args) {
    // Holds 255 characters and the terminator; longer text is cut.
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    return text;
}
}  // namespace

void Diagnostics::reportf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = vformat(format, args);
    va_end(args);
    report(text);
}

void Diagnostics::alertf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = vformat(format, args);
    va_end(args);
    alert(text);
}

void Diagnostics::atf(Location where, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = vformat(format, args);
    va_end(args);
    at(where, text);
}

void ConsoleDiagnostics::report(const std::string& text) {
    // The finished text goes in as an argument, so a percent sign in it is not read as a
    // conversion.
    if (!muted_) console_.print("%s", text.c_str());
}

void ConsoleDiagnostics::alert(const std::string& text) {
    if (!muted_) console_.error("%s", text.c_str());
}

void ConsoleDiagnostics::at(Location where, const std::string& text) {
    if (!muted_) report_location(console_, name_, where, "%s", text.c_str());
}

void ConsoleDiagnostics::read_failed(const sys::Failure& failure) {
    if (muted_) return;
    console_.error("\nPROBLEM READING %s: %s\n", what_, name_.c_str());
    tell_why(console_, failure);
    muted_ = true;
}

}  // namespace zumarok
