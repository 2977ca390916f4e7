// What the options decide for a conversion. Every pass over the input and
// every step that builds the image takes it whole, so that no step can be
// handed a setting that another one did not get.
#pragma once

#include <cstdint>

namespace zumarok {

enum class InputFormat { INTEL_HEX, S_RECORDS, BINARY };

struct Conversion {
    // The format the input is read in: named by --format, or by the file's
    // first character.
    InputFormat format = InputFormat::INTEL_HEX;
    // A binary input's first byte is at this address.
    std::uint32_t base = 0;
    // Intel HEX record types 03, 04 and 05, and unsigned 32-bit addresses
    // and start.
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
    // The image split into this many consecutive banks, each of them into
    // the lanes.
    int banks = 1;
    // A picture of which parts of the image records placed.
    bool map = false;

    // Whether addresses, the start and indices are unsigned 32-bit values
    // computed exactly: with --i32hex, and for S-records and binary input,
    // whose addresses are 32 bits wide. Plain Intel HEX wraps them modulo
    // 2^32 as signed values, as its 20-bit addresses always did.
    bool exact() const { return i32hex || format != InputFormat::INTEL_HEX; }

    // Bytes that the image's size must be a multiple of: the banks times
    // the least common multiple of the lanes' round and the swap's group.
    int size_multiple() const {
        const int round = lanes * lane_width;
        for (int m = round;; m += round)
            if (m % swap == 0) return m * banks;
    }
    // The largest image. The four-argument command on Intel HEX holds what a
    // 20-bit segmented address reaches, 0xFFFF0 bytes; 32-bit addresses, or
    // a bus of several ROMs, banks or swapped words, need more, and 64 MiB holds the
    // largest parallel EPROM and flash sets such boards carry, in memory a
    // Raspberry Pi can spare.
    long long max_image_size() const {
        return lanes > 1 || swap > 1 || banks > 1 || exact() ? 64ll << 20 : 0xFFFF0;
    }

    bool operator==(const Conversion&) const = default;
};

}  // namespace zumarok
