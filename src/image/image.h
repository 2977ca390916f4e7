// Image construction: placing data records into the Image, and the size
// pre-scan of the hex file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "hexin/console.h"
#include "hexin/hexin.h"

namespace zumarok {

// Starting value of the running lowest address and index; also what the
// reports show when no data record set them.
constexpr std::int32_t LOW_SENTINEL = 0x7D000;
constexpr std::int32_t AUTO_START_ALIGN = 0x2000;
constexpr std::int32_t MAX_IMAGE_SIZE = 0xFFFF0;

// Which Image bytes a data record has placed, one bit per byte, tested and
// set a 64-bit word at a time. Records mostly come in rising order, each
// right after the last: such a run is only noted as a range, and its bits
// are set once something needs them.
class PlacedBytes {
public:
    // The memory the bits of `size` bytes take, in whole words.
    static std::size_t memory_for(std::int32_t size) { return (static_cast<std::size_t>(size) / 64 + 1) * 8; }
    // Starts over with the zeroed memory_for(size) bytes at `words`, which
    // stay the owner's.
    void start(std::uint64_t* words) {
        words_ = words;
        run_first_ = run_end_ = high_ = 0;
    }
    // True when no byte in [first, end) has been placed.
    bool none(std::size_t first, std::size_t end) {
        if (first >= high_) return true;  // above every placed byte
        flush();
        return bits_none(first, end);
    }
    // Notes the bytes [first, end) as placed.
    void set(std::size_t first, std::size_t end) {
        if (first != run_end_) {
            flush();
            run_first_ = first;
        }
        run_end_ = end;
        if (end > high_) high_ = end;
    }
    // Tests and sets one byte's bit; the run is flushed (`none` was false).
    bool test(std::size_t at) const { return (words_[at / 64] >> (at % 64) & 1u) != 0; }
    void set(std::size_t at) {
        words_[at / 64] |= std::uint64_t{1} << (at % 64);
        if (at >= high_) high_ = at + 1;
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
    void flush() {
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
    void set_words(const Words& r);

    std::uint64_t* words_ = nullptr;
    // Placed bytes whose bits are not set yet, and the end of the highest
    // placed byte.
    std::size_t run_first_ = 0;
    std::size_t run_end_ = 0;
    std::size_t high_ = 0;
};

// The output image in memory: `size` bytes, the fill until a record writes them,
// and which of them records have placed.
struct Image {
    // Allocates `size` bytes of the value `fill`. Returns false, with nothing
    // held, when the size is outside 1 to MAX_IMAGE_SIZE or the memory cannot
    // be had.
    bool allocate(std::int64_t size, unsigned char fill = 0);

    struct Free {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    std::unique_ptr<unsigned char[], Free> bytes;
    std::int32_t size = 0;
    PlacedBytes placed;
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

// An address or index as the reports print it in hex: a negative one as its
// 32 bits.
inline unsigned long long shown(std::int64_t value) {
    return value < 0 ? static_cast<std::uint32_t>(value) : static_cast<unsigned long long>(value);
}

// Report values of one build: the source span of every data record read,
// and the range of Image indices written. A written low that no record has
// set reports as 0.
struct AddressRanges {
    AddressSpan source;
    std::int64_t written_low = LOW_SENTINEL;
    std::int64_t written_high = 0;
    bool written_low_set = false;
};

// The automatic start for a file whose lowest data address is `lowest`:
// rounded down (toward zero) to AUTO_START_ALIGN.
std::int64_t automatic_start(std::int64_t lowest);

// The image size that holds every byte a build with `file_start` and
// `device_address` places: highest address - file_start + 1 + device_address.
// A file without data records gives the plain span (negative).
std::int64_t image_size_for(const AddressSpan& span, std::int64_t file_start, std::int32_t device_address);

// The walk consumer that places data records into the Image, verifies their
// checksums and those of segment records, and keeps count of the bytes that
// replace different ones placed earlier.
class ImageBuilder final : public RecordConsumer {
public:
    // Without `exact`, addresses and indices wrap modulo 2^32 and compare as
    // signed 32-bit values, `file_start` among them. With it, the start is an
    // unsigned 32-bit value and an index is address - start + device address
    // computed exactly.
    ImageBuilder(InputStream& in, const Console& console, Image& image, std::int64_t file_start,
                 std::int32_t device_address, bool exact = false);

    RecordOutcome data_record(int count, std::uint32_t address) override;
    void record_checksum(int checksum, int expected) override;
    // Prints the address report.
    void end_record() override;

    // True once any record that was read had a wrong checksum.
    bool checksum_failed() const { return checksum_failed_; }
    // Tells on standard error, once, where records began to replace data
    // that earlier records had placed with other values, if any did.
    void report_replaced() const;

private:
    // Reads and places the data of a record that is not wholly inside the
    // Image, or that lands where bytes have been placed: its `n` pairs from
    // the Image's `index` on are next. False, after the report, when the
    // input ends among them.
    ZUMAROK_NOINLINE bool place_record(int count, std::uint32_t address, std::int64_t index, std::int32_t n);
    void note_written_low(std::int64_t index);
    void note_written_high(std::int64_t last);
    // Places `value` at `index`, where the record's byte from `address` lands.
    // True when it replaced a different value placed earlier.
    bool place(std::int64_t index, std::int64_t address, int value);
    // Reports a record whose data the input ended in.
    RecordOutcome data_ended();
    // Reports a record whose checksum pair read as `checksum`.
    void checksum_error(int checksum, int expected);

    InputStream& in_;
    const Console& console_;
    Image& image_;
    std::int64_t file_start_;
    std::int32_t device_address_;
    bool exact_;
    AddressRanges ranges_;
    bool checksum_failed_ = false;
    PlacedBytes& placed_;
    // Replaced bytes, the records they came in, and where the first one was.
    std::uint64_t replaced_bytes_ = 0;
    std::uint64_t replacing_records_ = 0;
    Location first_replaced_;
    std::int64_t first_replaced_address_ = 0;
};

// The walk consumer that only collects the address span; it skips every
// record's data.
class SpanScanner final : public RecordConsumer {
public:
    RecordOutcome data_record(int count, std::uint32_t address) override;
    void record_checksum(int, int) override {}
    void end_record() override {}

    AddressSpan span;
};

// The size pre-scan. Opens and walks `input_name` with its messages and
// returns the image size for the build, or 0 after printing why it failed.
// With `auto_start` it also sets `file_start` from the file's lowest address.
// `i32hex` is the walk's.
std::int64_t scan_image_size(const Console& console, const char* input_name, std::size_t buffer_size,
                             std::int32_t device_address, bool auto_start, std::int64_t& file_start,
                             bool i32hex = false);

// A silent walk over `input_name` for the lowest data address; a file that
// cannot be read as far as its end still gives what was found before.
AddressSpan find_address_span(const char* input_name, std::size_t buffer_size, bool i32hex = false);

}  // namespace zumarok
