// The two message streams of a run, and the forms every layer prints in.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/compiler.h"
#include "sys/sys.h"

namespace zumarok {

// Where a run's messages go. A stream that is null swallows its messages,
// which is how a silent pass over the hex file is made.
struct Console {
    std::FILE* out = nullptr;
    std::FILE* err = nullptr;

    // Prints on standard output.
    void print(const char* format, ...) const ZUMAROK_PRINTF(2, 3);
    // Prints on standard error, after flushing standard output so that a
    // terminal shows both streams' lines in the order they were produced.
    // Where the last text there did not end its line and this one does not
    // begin with a line end, a line end comes first: a location line, which
    // ends without one, stands on a line of its own however the streams are
    // joined or split.
    void error(const char* format, ...) const ZUMAROK_PRINTF(2, 3);

    // Ends the line on standard error, where the last text left it open.
    void end_line() const;

    // Whether the last text on standard error left its line open.
    mutable bool err_line_open = false;
};

// Where a byte sits in a text file as an editor counts it: lines from 1, a LF
// ending each (so a CR LF pair is one line end and a lone CR is none), and
// columns from 1 in bytes, a tab as one.
struct Location {
    std::uint64_t line = 1;
    std::uint64_t column = 1;
};

// Prints, on standard error, where in the file `name` the fault just
// reported sits: "\nNAME:LINE:COLUMN: " and the explanation, no line end.
void report_location(const Console& console, const std::string& name, Location where, const char* format, ...)
    ZUMAROK_PRINTF(4, 5);

// Says on standard error why a file could not be had, where the system or
// we know: one line, nothing where the failure has no words.
void tell_why(const Console& console, const sys::Failure& failure);

// `bytes` / 1024 with one decimal, halves rounded away from zero: 1280 gives
// "1.3", -511999 gives "-500.0". Negative values keep their sign even when
// they round to zero, as printf would show them.
std::string format_kilobytes(std::int64_t bytes);

// An address or index as the reports print it in hex: a negative one as its
// 32 bits.
inline unsigned long long shown(std::int64_t value) {
    return value < 0 ? static_cast<std::uint32_t>(value) : static_cast<unsigned long long>(value);
}

}  // namespace zumarok
