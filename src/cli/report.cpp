#include "cli/report.h"

#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace zumarok {

void print_address_report(const Console& console, const AddressRanges& ranges) {
    console.print(" NOW WRITING!");
    console.print("\nALL NUMERIC DATA IN HEXADECIMAL.");
    console.print("\nADDRESS RANGE OF SOURCE FILE WAS %llx TO %llx.", shown(ranges.source.low),
                  shown(ranges.source.high));
    const std::int64_t written_low = ranges.written_low_set ? ranges.written_low : 0;
    console.print("\nDATA/PROGRAM WRITTEN INTO BUFFER/DEVICE FROM %llX TO %llX.", shown(written_low),
                  shown(ranges.written_high));
}

namespace {

constexpr std::size_t MAP_WIDTH = 64;  // cells on a line of the picture
constexpr std::size_t MAP_LINES = 64;  // lines the cells are made large enough to fit in
constexpr std::size_t RANGES_SHOWN = 16;

// "DATA AT 0-3FF, 1000, ..." for the ranges [first, end) it is given in
// rising order, each as long as it goes: the first RANGES_SHOWN of them, a
// single byte as its offset alone, then how many more there are.
class RangeLine {
public:
    void add(std::size_t first, std::size_t end) {
        if (shown_ == RANGES_SHOWN) {
            ++more_;
            return;
        }
        char range[48];
        if (end - first == 1) {
            std::snprintf(range, sizeof range, "%s%llX", shown_ == 0 ? " " : ", ",
                          static_cast<unsigned long long>(first));
        } else {
            std::snprintf(range, sizeof range, "%s%llX-%llX", shown_ == 0 ? " " : ", ",
                          static_cast<unsigned long long>(first), static_cast<unsigned long long>(end - 1));
        }
        text_ += range;
        ++shown_;
    }
    std::string text() const {
        if (shown_ == 0) return "DATA AT NO OFFSET";
        std::string line = "DATA AT" + text_;
        if (more_ > 0) line += " AND " + std::to_string(more_) + " MORE";
        return line;
    }

private:
    std::string text_;
    std::size_t shown_ = 0;
    unsigned long long more_ = 0;
};

// Where the bytes of the built image land in the files: the image repeated
// `copies` times, every group of `swap` bytes reversed, cut into banks and
// each bank split into lanes. Each file has a bit for each of its bytes.
class FileMap {
public:
    explicit FileMap(const MapLayout& layout)
        : built_(layout.built),
          copies_(static_cast<std::size_t>(std::max(layout.copies, 1))),
          swap_(static_cast<std::size_t>(std::max(layout.swap, 1))),
          lanes_(static_cast<std::size_t>(std::max(layout.lanes, 1))),
          width_(static_cast<std::size_t>(std::max(layout.lane_width, 1))),
          stripe_(lanes_ * width_),
          total_(built_ * copies_),
          bank_size_(layout.bank_size == 0 ? total_ : layout.bank_size) {}

    // Bits for every file that `count` names, none placed. False when the
    // memory cannot be had.
    bool allocate(std::size_t count) {
        if (bank_size_ == 0) return true;  // an empty image: nothing lands anywhere
        const std::size_t banks = (total_ + bank_size_ - 1) / bank_size_;
        files_.resize(std::min(count, banks * lanes_));
        // A lane holds `width_` bytes of each stripe the bank begins.
        const std::size_t file_size = (bank_size_ + stripe_ - 1) / stripe_ * width_;
        for (PlacedBytes& file : files_)
            if (!file.allocate(file_size)) return false;
        return true;
    }

    // Notes the bytes [first, end) of the built image as placed, in every
    // copy.
    void add(std::size_t first, std::size_t end) {
        for (std::size_t copy = 0; copy < copies_; ++copy) add_mirrored(first + copy * built_, end + copy * built_);
    }

    const PlacedBytes& file(std::size_t index) const { return files_[index]; }
    std::size_t files() const { return files_.size(); }

private:
    // [first, end) of the mirrored image, whose groups of swap_ bytes are
    // reversed: a whole group stays where it is; a part of one lands
    // mirrored within it.
    void add_mirrored(std::size_t first, std::size_t end) {
        if (swap_ == 1) {
            add_swapped(first, end);
            return;
        }
        if (first < end && first % swap_ != 0) {
            const std::size_t group = first - first % swap_;
            const std::size_t part_end = std::min(end, group + swap_);
            add_swapped(2 * group + swap_ - part_end, 2 * group + swap_ - first);
            first = part_end;
        }
        const std::size_t whole_end = end - end % swap_;
        if (first < whole_end) {
            add_swapped(first, whole_end);
            first = whole_end;
        }
        if (first < end) add_swapped(2 * first + swap_ - end, swap_ + first);
    }
    // [first, end) of the swapped image, cut at the ends of banks.
    void add_swapped(std::size_t first, std::size_t end) {
        end = std::min(end, total_);
        while (first < end) {
            const std::size_t bank = first / bank_size_;
            const std::size_t bank_first = bank * bank_size_;
            const std::size_t part_end = std::min(end, bank_first + bank_size_);
            add_in_bank(bank, first - bank_first, part_end - bank_first);
            first = part_end;
        }
    }
    // [first, end) of bank `bank`: the stripes of lanes_ * width_ bytes it
    // covers whole give each lane one range; the parts of stripes at its
    // ends go a lane's bytes at a time.
    void add_in_bank(std::size_t bank, std::size_t first, std::size_t end) {
        while (first < end && first % stripe_ != 0) first = add_in_lane(bank, first, end);
        const std::size_t whole_end = end - end % stripe_;
        if (first < whole_end) {
            for (std::size_t lane = 0; lane < lanes_; ++lane)
                add_to_file(bank, lane, first / stripe_ * width_, whole_end / stripe_ * width_);
            first = whole_end;
        }
        while (first < end) first = add_in_lane(bank, first, end);
    }
    // The bytes from bank offset `first` up to `end` or the end of its
    // lane's group, whichever comes first; returns where they end.
    std::size_t add_in_lane(std::size_t bank, std::size_t first, std::size_t end) {
        const std::size_t part_end = std::min(end, first - first % width_ + width_);
        const std::size_t at = first / stripe_ * width_ + first % width_;
        add_to_file(bank, first / width_ % lanes_, at, at + (part_end - first));
        return part_end;
    }
    void add_to_file(std::size_t bank, std::size_t lane, std::size_t first, std::size_t end) {
        const std::size_t index = bank * lanes_ + lane;
        if (index < files_.size()) files_[index].add(first, end);
    }

    std::size_t built_;
    std::size_t copies_;
    std::size_t swap_;
    std::size_t lanes_;
    std::size_t width_;
    std::size_t stripe_;
    std::size_t total_;
    std::size_t bank_size_;
    std::vector<PlacedBytes> files_;
};

}  // namespace

void print_map(const Console& console, const PlacedBytes& placed, const MapLayout& layout) {
    const std::size_t size = layout.built;
    std::size_t cell = 16;
    while ((size + MAP_WIDTH * cell - 1) / (MAP_WIDTH * cell) > MAP_LINES) cell *= 2;
    std::string cells((size + cell - 1) / cell, '.');
    RangeLine image_line;
    FileMap files(layout);
    const bool per_file = layout.names.size() > 1 && files.allocate(layout.names.size());
    placed.for_each_range([&](std::size_t first, std::size_t end) {
        end = std::min(end, size);
        if (first >= end) return;
        std::fill(cells.begin() + static_cast<std::ptrdiff_t>(first / cell),
                  cells.begin() + static_cast<std::ptrdiff_t>((end - 1) / cell + 1), '#');
        image_line.add(first, end);
        if (per_file) files.add(first, end);
    });

    console.print("\nIMAGE MAP, ONE CHARACTER FOR %llu BYTES: # DATA, . NONE", static_cast<unsigned long long>(cell));
    // Whether the line of cells from `at` shows no data.
    const auto empty = [&](std::size_t at) {
        return std::string_view(cells).substr(at, MAP_WIDTH).find('#') == std::string_view::npos;
    };
    for (std::size_t at = 0; at < cells.size();) {
        std::size_t run_end = at;
        while (run_end < cells.size() && empty(run_end)) run_end += MAP_WIDTH;
        if (run_end - at > 2 * MAP_WIDTH) {
            console.print("\n...");
            at = run_end;
            continue;
        }
        console.print("\n%06llX %s", static_cast<unsigned long long>(at * cell), cells.substr(at, MAP_WIDTH).c_str());
        at += MAP_WIDTH;
    }
    console.print("\n%s", image_line.text().c_str());

    if (!per_file) return;
    for (std::size_t index = 0; index < files.files(); ++index) {
        RangeLine file_line;
        files.file(index).for_each_range([&](std::size_t first, std::size_t end) { file_line.add(first, end); });
        console.print("\n%s: %s", layout.names[index].c_str(), file_line.text().c_str());
    }
}

namespace {

// "N BYTES OF M RECORDS <verb> <what>, FROM ADDRESS A" at the first byte's
// place, the verb agreeing with the bytes: `verbs` is the singular and the
// plural.
void print_tally(const Console& console, const std::string& input_name, const ByteTally& tally,
                 const char* const (&verbs)[2], const char* what) {
    if (tally.bytes == 0) return;
    const bool one = tally.bytes == 1;
    report_location(console, input_name, tally.first,
                    "%" PRIu64 " BYTE%s OF %" PRIu64 " RECORD%s %s %s, FROM ADDRESS %llX", tally.bytes, one ? "" : "S",
                    tally.records, tally.records == 1 ? "" : "S", verbs[one ? 0 : 1], what,
                    shown(tally.first_address));
}

const char* const REPLACE[2] = {"REPLACES", "REPLACE"};
const char* const LIE[2] = {"LIES", "LIE"};

}  // namespace

void print_replaced(const Console& console, const std::string& input_name, const ByteTally& replaced) {
    print_tally(console, input_name, replaced, REPLACE, "EARLIER DATA");
}

void print_outside(const Console& console, const std::string& input_name, const ByteTally& outside) {
    print_tally(console, input_name, outside, LIE, "OUTSIDE THE IMAGE");
}

}  // namespace zumarok
