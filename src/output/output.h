// Output and verification: creating the image file, writing the Image and
// verifying the file by reading it back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hexin/console.h"
#include "hexin/hexin.h"
#include "image/image.h"
#include "sys/sys.h"

namespace zumarok {

enum class TargetStatus { OPENED, CANT_OPEN, IS_INPUT, NOT_A_FILE };

// Opens `output_name` for binary writing, creating it; what it holds stays
// until write_image writes over it, or discard_output empties it. An
// output that is the open `input` itself, however it is spelled, is left
// untouched and reported as IS_INPUT; one that is not a disk file (a device
// or a pipe) as NOT_A_FILE. On OPENED `file` holds the file.
TargetStatus open_target(const char* output_name, const InputStream& input, sys::File& file);

// Empties the target `file`, for a run that writes no image after all.
void discard_output(const sys::File& file);

// Writes the whole Image over the contents of `file` and closes it, then prints the size and
// the comparison line. Returns false, after a message on standard error,
// when a write or the close failed. `data_sum` is the 16-bit sum of the
// Image's bytes.
bool write_image(const Console& console, sys::File file, const char* output_name, const Image& image,
                 std::uint16_t& data_sum);

// Reads `output_name` back and compares its length and 16-bit byte sum with
// the Image's. Reads at most one byte more than the Image holds, so a file
// that never ends cannot hang it. Returns true when both agree.
bool verify_output(const Console& console, const char* output_name, std::int32_t image_size, std::uint16_t data_sum,
                   std::size_t buffer_size);

}  // namespace zumarok
