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
    // The image split into this many files, byte lanes of `lane_width`
    // bytes each; 1 is the one image file.
    int lanes = 1;
    int lane_width = 1;
    // The byte order of every group of this many bytes reversed before any
    // split; 1 leaves it.
    int swap = 1;
    // A picture of which parts of the image records placed.
    bool map = false;

    // Bytes that the image's size must be a multiple of: the least common
    // multiple of the lanes' round and the swap's group.
    int size_multiple() const {
        const int round = lanes * lane_width;
        for (int m = round;; m += round)
            if (m % swap == 0) return m;
    }
    // The largest image: 64 MiB where a larger chip or several are asked
    // for, else what the four-argument command always held.
    long long max_image_size() const { return lanes > 1 || swap > 1 || i32hex ? 64ll << 20 : 0xFFFF0; }

    bool operator==(const Conversion&) const = default;
};

}  // namespace zumarok
