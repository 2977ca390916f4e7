// The passes over the input: the size pre-scan, the silent pass that finds
// an automatic start, and the build of the image.
#pragma once

#include <cstdint>
#include <optional>

#include "cli/plan.h"
#include "cli/report.h"
#include "image/image.h"

namespace zumarok {

// Where the image's bytes go: the device address and the file start, as
// the run has converted them.
struct Placing {
    std::int32_t device_address = 0;
    // A signed 32-bit value, or where addresses are exact an unsigned one.
    std::int64_t file_start = 0;
};

// The size pre-scan: reads the input for the span of its data addresses,
// with its messages, and gives the image size for the build; nothing after
// printing why it failed. With an automatic start it also sets the start
// from the input's lowest address; `has_data` tells whether it found data.
std::optional<std::int64_t> scan_image_size(const Plan& plan, const Conversion& conversion, Input& input,
                                            const Console& console, Placing& placing, bool& has_data);

// With an automatic start and an explicit size, the start comes from a
// silent pass over the whole input, so that every record is placed relative
// to the lowest address whatever order the records come in. An input that
// cannot be read as far as its end still gives what was found before.
void find_automatic_start(const Conversion& conversion, Input& input, Placing& placing);

// What the build found.
struct Built {
    // Whether the input was read to its end.
    bool read = false;
    // Whether every record read was without fault.
    bool clean = true;
    // Data bytes that fell outside the image, and that replaced earlier
    // data.
    std::uint64_t outside = 0;
    std::uint64_t replaced = 0;
    // The highest address of any data, where there was data.
    bool has_data = false;
    std::int64_t high = 0;
    // Bytes that records placed in the checksum's slot.
    std::uint64_t in_slot = 0;
};

// Where the checksum's bytes go in the built image: `width` bytes from
// `offset` on, each taken modulo `built` where the image repeats.
struct Slot {
    std::uint64_t offset = 0;
    int width = 0;
};

// Reads the input into `image`, then reports the addresses, the map (laid
// out as `map` says), any replaced data and any bytes outside the image.
Built build_image(const Plan& plan, const Conversion& conversion, Input& input, const Console& console,
                  const Placing& placing, std::span<unsigned char> image, PlacedBytes placed, const MapLayout& map,
                  const Slot& slot);

}  // namespace zumarok
