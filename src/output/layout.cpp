/*
 * Maps offsets between a whole image and the separate files it is split into, and words the names
 * and report lines of those files. The functions keep no state, so a caller can take a lane in
 * chunks of whatever size, in whatever order. Swapping works in place and has to come before the
 * split, because lanes are copied from the image as it stands. The report line repeats the lane
 * arithmetic of the copying, so the two must change together.
 */
#include "output/layout.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

namespace zumarok {

void swap_groups(std::span<unsigned char> bytes, int width) {
    const auto w = static_cast<std::size_t>(width);
    // The width must be at least 1, as it is also the step. A tail shorter than a group keeps its
    // order.
    for (std::size_t at = 0; at + w <= bytes.size(); at += w) std::reverse(bytes.begin() + at, bytes.begin() + at + w);
}

namespace {
template <std::size_t N>
void every_nth(const unsigned char* from, unsigned char* to, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) to[i] = from[i * N];
}
}  // namespace

void take_lane(std::span<const unsigned char> image, int lanes, int width, int lane, std::size_t first,
               std::span<unsigned char> out) {
    const auto n = static_cast<std::size_t>(lanes);
    const auto w = static_cast<std::size_t>(width);
    const auto k = static_cast<std::size_t>(lane);
    unsigned char* to = out.data();
    if (w == 1) {
        // One byte of each round, the common case of 8-bit ROMs: a loop of a
        // stride known when compiled for two and four lanes, which compilers
        // turn into vector shuffles.
        const unsigned char* from = image.data() + first * n + k;
        if (n == 2) {
            every_nth<2>(from, to, out.size());
        } else if (n == 4) {
            every_nth<4>(from, to, out.size());
        } else {
            for (std::size_t i = 0; i < out.size(); ++i) to[i] = from[i * n];
        }
        return;
    }
    // With 2 lanes of width 2, byte 5 of lane 1 is in its group 2: (2 * 2 + 1) * 2 + 1 = image
    // offset 11. Working from j each time lets a chunk start inside a group.
    for (std::size_t j = first; j < first + out.size(); ++j) *to++ = image[(j / w * n + k) * w + j % w];
}

std::string lane_line(int lanes, int width, int lane) { return file_line(1, 0, 0, lanes, width, lane); }

std::string file_line(int banks, int bank, unsigned long long base, int lanes, int width, int lane) {
    std::string line = "\n";
    if (banks > 1) line += "BANK " + std::to_string(bank) + " OF " + std::to_string(banks);
    if (banks > 1 && lanes > 1) line += ", ";
    if (lanes > 1) line += "LANE " + std::to_string(lane) + " OF " + std::to_string(lanes);
    line += ": IMAGE OFFSETS ";
    for (int group = 0; group < 3; ++group) {
        const unsigned long long first =
            base + (static_cast<unsigned long long>(group) * static_cast<unsigned long long>(lanes) +
                    static_cast<unsigned long long>(lane)) *
                       static_cast<unsigned long long>(width);
        // Two 16-digit numbers, the dash, the comma, the space and the ending zero take 36 bytes.
        char text[48];
        if (width == 1) {
            std::snprintf(text, sizeof text, "%llX, ", first);
        } else {
            std::snprintf(text, sizeof text, "%llX-%llX, ", first, first + static_cast<unsigned long long>(width) - 1);
        }
        line += text;
    }
    line.replace(line.size() - 2, 2, " ...");
    return line;
}

std::string make_bank_name(const std::string& name, int bank, int lane, PathStyle style) {
    const std::size_t base = file_name_start(name, style);
    const std::size_t dot = name.rfind('.');
    // A dot before the file name belongs to a folder: out.d/rom gives out.d/rom.b0.
    const std::size_t at = dot != std::string::npos && dot >= base ? dot : name.size();
    std::string made = name.substr(0, at);
    made.append(".b");
    made.append(std::to_string(bank));
    if (lane >= 0) {
        made.append(".");
        made.append(std::to_string(lane));
    }
    made.append(name, at, std::string::npos);
    return made;
}

std::string make_lane_name(const std::string& name, int lane, PathStyle style) {
    const std::size_t base = file_name_start(name, style);
    const std::size_t dot = name.rfind('.');
    const std::size_t at = dot != std::string::npos && dot >= base ? dot : name.size();
    return name.substr(0, at) + "." + std::to_string(lane) + name.substr(at);
}

}  // namespace zumarok
