// What the options decide for a conversion. Every pass over the hex file and
// every step that builds the image takes it whole, so that no step can be
// handed a setting that another one did not get.
#pragma once

namespace zumarok {

struct Conversion {
    // Record types 03, 04 and 05, and unsigned 32-bit addresses and start.
    bool i32hex = false;
    // The value of every image byte that no record places.
    unsigned char fill = 0;

    bool operator==(const Conversion&) const = default;
};

}  // namespace zumarok
