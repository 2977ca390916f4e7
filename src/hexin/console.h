// The two message streams of a run.
#pragma once

#include <cstdio>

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

    // Whether the last text on standard error left its line open.
    mutable bool err_line_open = false;
};

}  // namespace zumarok

#include <cstdint>
#include <string>

namespace zumarok {

// `bytes` / 1024 with one decimal, halves rounded away from zero: 1280 gives
// "1.3", -511999 gives "-500.0". Negative values keep their sign even when
// they round to zero, as printf would show them.
std::string format_kilobytes(std::int64_t bytes);

}  // namespace zumarok
