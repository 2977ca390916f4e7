#include "output/layout.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

namespace zumarok {

void swap_groups(std::span<unsigned char> bytes, int width) {
    const auto w = static_cast<std::size_t>(width);
    for (std::size_t at = 0; at + w <= bytes.size(); at += w) std::reverse(bytes.begin() + at, bytes.begin() + at + w);
}

void take_lane(std::span<const unsigned char> image, int lanes, int width, int lane, std::span<unsigned char> out) {
    const auto w = static_cast<std::size_t>(width);
    const std::size_t round = static_cast<std::size_t>(lanes) * w;
    const unsigned char* from = image.data() + static_cast<std::size_t>(lane) * w;
    unsigned char* to = out.data();
    if (w == 1) {
        // One byte of each round: the common case of 8-bit ROMs.
        for (std::size_t n = out.size(); n > 0; --n, from += round) *to++ = *from;
        return;
    }
    for (std::size_t n = out.size() / w; n > 0; --n, from += round, to += w) std::copy(from, from + w, to);
}

std::string lane_line(int lanes, int width, int lane) {
    std::string line = "\nLANE " + std::to_string(lane) + " OF " + std::to_string(lanes) + ": IMAGE OFFSETS ";
    for (int group = 0; group < 3; ++group) {
        const long long first = (static_cast<long long>(group) * lanes + lane) * width;
        char text[48];
        if (width == 1) {
            std::snprintf(text, sizeof text, "%llX, ", first);
        } else {
            std::snprintf(text, sizeof text, "%llX-%llX, ", first, first + width - 1);
        }
        line += text;
    }
    line.replace(line.size() - 2, 2, " ...");
    return line;
}

}  // namespace zumarok
