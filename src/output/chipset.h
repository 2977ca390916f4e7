// What a run asks of the chips its image goes into: the part, the banks,
// mirroring and a checksum written into the image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "output/checksum.h"
#include "output/chips.h"

namespace zumarok {

struct ChipSet {
    // --chip: the part, and its name as given, for the messages.
    const Chip* chip = nullptr;
    std::string chip_text;
    // --mirror: the image repeated to fill the chips.
    bool mirror = false;
    // --checksum.
    std::optional<ChecksumRequest> checksum;

    // Why the checksum cannot go into an image of `size` bytes; empty where
    // it can, or where there is none.
    std::string checksum_fault(std::uint64_t size) const {
        return checksum ? zumarok::checksum_fault(*checksum, size) : std::string();
    }
    // The bytes the checksum takes; 0 where there is none.
    int checksum_bytes() const { return checksum ? checksum_width(checksum->kind) : 0; }

    friend bool operator==(const ChipSet& a, const ChipSet& b) {
        const auto same_checksum = [](const std::optional<ChecksumRequest>& x, const std::optional<ChecksumRequest>& y) {
            if (x.has_value() != y.has_value()) return false;
            return !x || (x->kind == y->kind && x->offset == y->offset && x->range_given == y->range_given &&
                          x->from == y->from && x->to == y->to);
        };
        return a.chip == b.chip && a.chip_text == b.chip_text && a.mirror == b.mirror &&
               same_checksum(a.checksum, b.checksum);
    }
};

}  // namespace zumarok
