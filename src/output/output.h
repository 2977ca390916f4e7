// Output and verification: creating an image file, writing bytes to it and
// verifying the file by reading it back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "console/console.h"
#include "sys/sys.h"

namespace zumarok {

enum class TargetStatus { OPENED, CANT_OPEN, IS_INPUT, IS_ANOTHER_TARGET, NOT_A_FILE };

// An image file, open for writing, and what names it.
struct Target {
    sys::File file;
    sys::FileId id;
};

// Opens `name` for binary writing, creating it; what it holds stays until
// write_image writes over it, or discard_output empties it. A file that is
// the `input` itself, or one of `others` (targets opened before it),
// however it is spelled, is left untouched and reported as IS_INPUT or
// IS_ANOTHER_TARGET; one that is not a disk file (a device or a pipe) as
// NOT_A_FILE. On OPENED `target` holds the file.
TargetStatus open_target(const char* name, const sys::FileId& input, std::span<const sys::FileId> others,
                         Target& target);

// Empties the target `file`, for a run that writes no image after all.
void discard_output(const sys::File& file);

// The 16-bit sum of `bytes`, as the verification compares it.
std::uint16_t byte_sum(std::span<const unsigned char> bytes);

// What writing an image file did: whether every byte reached the file, and
// the 16-bit sum of the bytes handed to it.
struct Written {
    bool ok = false;
    std::uint16_t sum = 0;
};

// Writes `bytes` over the contents of `file` and closes it, then prints the
// size and the comparison line for `name`. A write or a close that failed
// is told on standard error.
Written write_image(const Console& console, sys::File file, const char* name, std::span<const unsigned char> bytes);

// Reads `name` back and compares its length and 16-bit byte sum with the
// `size` bytes of sum `sum` that were written. Reads at most one byte more
// than that, so a file that never ends cannot hang it. Returns true when
// both agree.
bool verify_output(const Console& console, const char* name, std::int64_t size, std::uint16_t sum,
                   std::size_t buffer_size);

}  // namespace zumarok
