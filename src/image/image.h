// Image construction: the Image, which of its bytes records placed, and the
// record consumers that place data records into it or only read their
// addresses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "base/conversion.h"
#include "console/console.h"
#include "input/source.h"

namespace zumarok {

// Starting value of the running lowest address: what the source range of
// the address report shows as its low end when no data record set it.
constexpr std::int32_t LOW_SENTINEL = 0x7D000;
constexpr std::int32_t AUTO_START_ALIGN = 0x2000;

// The output image in memory: `size` bytes, the fill until a record writes
// them.
struct Image {
    // Allocates `size` bytes of the value `fill`. Returns false, with nothing
    // held, when the size is outside 1 to `largest` or the memory cannot be
    // had.
    bool allocate(std::int64_t size, unsigned char fill, std::int64_t largest);
    std::span<unsigned char> span() { return {bytes.get(), static_cast<std::size_t>(size)}; }
    std::span<const unsigned char> span() const { return {bytes.get(), static_cast<std::size_t>(size)}; }

    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    std::unique_ptr<unsigned char[], Free> bytes;
    std::int32_t size = 0;
};

// Which bytes of an image records have placed, one bit per byte, tested and
// set a 64-bit word at a time. Records mostly come in rising order, each
// right after the last: such a run is only noted as a range, and its bits
// are set once any question needs them, so every question sees every byte
// noted before it. Setting them changes nothing a question can see, so a
// reader asks through a const object.
class PlacedBytes {
public:
    // Bits for `size` bytes, none placed. False when the memory cannot be had.
    bool allocate(std::size_t size);

    // True when no byte in [first, end) has been placed.
    bool none(std::size_t first, std::size_t end) const {
        if (first >= high_) return true;  // above every placed byte
        flush();
        return bits_none(first, end);
    }
    // Notes the bytes [first, end) as placed.
    void add(std::size_t first, std::size_t end) {
        if (first >= end) return;
        if (first != run_end_) {
            flush();
            run_first_ = first;
        }
        run_end_ = end;
        if (end > high_) high_ = end;
    }
    // Notes the byte at `at` as placed; true when it already was.
    bool test_and_set(std::size_t at) {
        flush();
        std::uint64_t& word = words_[at / 64];
        const std::uint64_t bit = std::uint64_t{1} << (at % 64);
        const bool was = (word & bit) != 0;
        word |= bit;
        if (at >= high_) high_ = at + 1;
        return was;
    }
    // Calls `visit(first, end)` for each range of placed bytes, in rising
    // order, each as long as it goes.
    template <class Visit>
    void for_each_range(Visit visit) const {
        flush();
        for (std::size_t at = 0; (at = next(at, true)) < high_;) {
            const std::size_t end = next(at, false);
            visit(at, end);
            at = end;
        }
    }

private:
    // The non-empty range [first, end) as words: from w0 to w1, with the
    // range's bits of the first and of the last word.
    struct Words {
        std::size_t w0;
        std::size_t w1;
        std::uint64_t head;
        std::uint64_t tail;
    };
    static Words words_of(std::size_t first, std::size_t end) {
        constexpr std::uint64_t ALL = ~std::uint64_t{0};
        return Words{first / 64, (end - 1) / 64, ALL << (first % 64), ALL >> (63 - (end - 1) % 64)};
    }
    bool bits_none(std::size_t first, std::size_t end) const {
        if (first >= end) return true;
        const Words r = words_of(first, end);
        if (r.w0 == r.w1) return (words_[r.w0] & r.head & r.tail) == 0;
        return words_none(r);
    }
    // Sets the bits of the run, which then is empty.
    void flush() const {
        const std::size_t first = run_first_;
        run_first_ = run_end_;
        if (first >= run_end_) return;
        const Words r = words_of(first, run_end_);
        if (r.w0 == r.w1) {
            words_[r.w0] |= r.head & r.tail;
        } else {
            set_words(r);
        }
    }
    // The ranges of more than one word.
    bool words_none(const Words& r) const;
    void set_words(const Words& r) const;
    // The first offset from `from` on whose bit is `placed`, or high_.
    std::size_t next(std::size_t from, bool placed) const;

    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint64_t[], Free> words_;
    // Placed bytes whose bits are not set yet, and the end of the highest
    // placed byte.
    mutable std::size_t run_first_ = 0;
    std::size_t run_end_ = 0;
    std::size_t high_ = 0;
};

// The lowest start address and the highest last-byte address of the data
// records of a hex file.
struct AddressSpan {
    bool has_data = false;
    std::int64_t low = LOW_SENTINEL;
    std::int64_t high = 0;

    void add(int count, std::uint32_t address) {
        const std::int64_t last = std::int64_t{address} + count - 1;
        if (last > high) high = last;
        if (!has_data || address < low) low = address;
        has_data = true;
    }
};

// Report values of one build: the source span of every data record read,
// and the range of Image indices written. A written low that no record has
// set reports as 0.
struct AddressRanges {
    AddressSpan source;
    std::int64_t written_low = LOW_SENTINEL;
    std::int64_t written_high = 0;
    bool written_low_set = false;
};

// Bytes of some kind that a build met: how many, the records they came in,
// where the first of them was in the file and its source address.
struct ByteTally {
    std::uint64_t bytes = 0;
    std::uint64_t records = 0;
    Location first;
    std::int64_t first_address = 0;
};

// The automatic start for a file whose lowest data address is `lowest`:
// rounded down (toward zero) to AUTO_START_ALIGN.
std::int64_t automatic_start(std::int64_t lowest);

// The image size that holds every byte a build with `file_start` and
// `device_address` places: highest address - file_start + 1 + device_address.
// A file without data records gives the plain span (negative).
std::int64_t image_size_for(const AddressSpan& span, std::int64_t file_start, std::int32_t device_address);

// The record consumer that places data records into an image, notes which
// bytes they placed and the address ranges, and keeps count of the bytes
// that replace different ones placed earlier and of those that fall outside
// the image. It prints nothing.
class ImageBuilder final : public RecordConsumer {
public:
    // Without --i32hex, addresses and indices wrap modulo 2^32 and compare as
    // signed 32-bit values, `file_start` among them. With it, the start is an
    // unsigned 32-bit value and an index is address - start + device address
    // computed exactly. `placed` has a bit for every byte of `image`.
    ImageBuilder(std::span<unsigned char> image, PlacedBytes placed, std::int64_t file_start,
                 std::int32_t device_address, const Conversion& conversion);

    bool reads_data() const override { return true; }
    std::span<unsigned char> image() override { return image_; }
    Placement data_record(int count, std::uint32_t address, const RecordPlace& where) override;
    void place(std::size_t index, unsigned char value, const RecordPlace& where) override;
    void record_fault(RecordFault) override { faulty_ = true; }

    const AddressRanges& ranges() const { return ranges_; }
    // True once any record that was read had a fault: a wrong checksum, a
    // character that is not a hex digit, or a wrong count of records.
    bool any_record_fault() const { return faulty_; }
    // Bytes that replaced different ones placed earlier.
    const ByteTally& replaced() const { return replaced_; }
    // Data bytes that were not stored: below the start, or at indices
    // outside the image.
    const ByteTally& outside() const { return outside_; }
    // Which bytes records placed, for the map.
    const PlacedBytes& placed() const { return placed_; }

private:
    // Where a record's bytes land: whether the whole record lies below the
    // start, how many of its pairs do, and the index of the first byte above
    // them. One rule for each address mode.
    struct Landing {
        bool wholly_below;
        std::int32_t discard;
        std::int64_t index;
    };
    Landing land_wrapping(int count, std::uint32_t address) const;
    Landing land_exact(int count, std::uint32_t address) const;
    // The placement of a record that is not wholly inside the image, or that
    // lands where bytes have been placed.
    ZUMAROK_NOINLINE Placement place_record(int count, std::uint32_t address, const Landing& at,
                                            const RecordPlace& where);
    // Counts `lost` bytes of a record as outside the image, the first of
    // them at `address`.
    void note_outside(std::int64_t lost, std::int64_t address, const RecordPlace& where);

    std::span<unsigned char> image_;
    PlacedBytes placed_;
    std::int64_t file_start_;
    std::int32_t device_address_;
    bool exact_;
    AddressRanges ranges_;
    bool faulty_ = false;
    ByteTally replaced_;
    ByteTally outside_;
    // The record whose bytes outside the image were counted last: the pieces
    // of one record count as one.
    std::uint64_t outside_record_ = 0;
    // The record handed on last, which a source may hand on in pieces, and
    // the written range's high end before its first piece.
    std::uint64_t piece_record_ = ~std::uint64_t{0};
    std::int64_t high_before_record_ = 0;
    // The record whose bytes `place` is handed: where its first placed byte
    // lands and its address, and whether any of its bytes replaced others.
    std::int64_t record_index_ = 0;
    std::int64_t record_address_ = 0;
    bool record_replaces_ = false;
};

// The record consumer that only collects the address span; it skips every
// record's data.
class SpanScanner final : public RecordConsumer {
public:
    bool reads_data() const override { return false; }
    std::span<unsigned char> image() override { return {}; }
    Placement data_record(int count, std::uint32_t address, const RecordPlace&) override {
        span.add(count, address);
        return Placement{};
    }
    void place(std::size_t, unsigned char, const RecordPlace&) override {}
    void record_fault(RecordFault) override {}

    AddressSpan span;
};

}  // namespace zumarok
