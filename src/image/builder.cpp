#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "image/image.h"

namespace zumarok {

namespace {
std::int32_t as_signed(std::uint32_t value) { return static_cast<std::int32_t>(value); }
}  // namespace

bool Image::allocate(std::int64_t wanted, unsigned char fill) {
    bytes.reset();
    size = 0;
    if (wanted < 1 || wanted > MAX_IMAGE_SIZE) return false;
    // One zeroed block for the bytes and, from the next whole word on, their
    // placed bits: a large one comes as fresh pages from the system, which
    // are not touched until used.
    const std::size_t words_at = (static_cast<std::size_t>(wanted) + 7) / 8 * 8;
    const std::size_t total = words_at + PlacedBytes::memory_for(static_cast<std::int32_t>(wanted));
    bytes.reset(static_cast<unsigned char*>(std::calloc(total, 1)));
    if (!bytes) return false;
    size = static_cast<std::int32_t>(wanted);
    if (fill != 0) std::memset(bytes.get(), fill, static_cast<std::size_t>(wanted));
    placed.start(reinterpret_cast<std::uint64_t*>(bytes.get() + words_at));
    return true;
}

std::int64_t automatic_start(std::int64_t lowest) { return lowest / AUTO_START_ALIGN * AUTO_START_ALIGN; }

bool PlacedBytes::words_none(const Words& r) const {
    if ((words_[r.w0] & r.head) != 0) return false;
    for (std::size_t w = r.w0 + 1; w < r.w1; ++w)
        if (words_[w] != 0) return false;
    return (words_[r.w1] & r.tail) == 0;
}

void PlacedBytes::set_words(const Words& r) {
    words_[r.w0] |= r.head;
    for (std::size_t w = r.w0 + 1; w < r.w1; ++w) words_[w] = ~std::uint64_t{0};
    words_[r.w1] |= r.tail;
}

ImageBuilder::ImageBuilder(InputStream& in, const Console& console, Image& image, std::int64_t file_start,
                           std::int32_t device_address, bool exact)
    : in_(in),
      console_(console),
      image_(image),
      file_start_(file_start),
      device_address_(device_address),
      exact_(exact),
      placed_(image.placed) {}

RecordOutcome ImageBuilder::data_record(int count, std::uint32_t address) {
    // Every record counts in the source range with its whole extent, also
    // one that is skipped or cut below.
    ranges_.source.add(count, address);

    // Where the record's first byte lands, and whether it starts below the
    // start: with wrapping 32-bit arithmetic and signed compares, or exactly.
    const auto start32 = static_cast<std::uint32_t>(file_start_);
    bool below;
    std::int64_t low;
    if (exact_) {
        below = address < file_start_;
        low = std::int64_t{address} - file_start_ + device_address_;
    } else {
        below = as_signed(address) < as_signed(start32);
        low = as_signed(address - start32 + static_cast<std::uint32_t>(device_address_));
    }
    if (!below) {
        if (count > 0 && low >= 0 && low + count <= image_.size &&
            placed_.none(static_cast<std::size_t>(low), static_cast<std::size_t>(low + count))) {
            // The usual record: wholly inside the Image, where no record has
            // placed a byte yet. Straight into the Image.
            note_written_low(low);
            const int got = in_.read_hex_bytes(image_.bytes.get() + low, count);
            if (got < count) return data_ended();
            placed_.set(static_cast<std::size_t>(low), static_cast<std::size_t>(low + count));
            note_written_high(low + count - 1);
        } else if (!place_record(count, address, low, count)) {
            return RecordOutcome::RECORD_FAILED;
        }
    } else {
        // How much of the record lies at or above the start; wholly below
        // it, the record is neither placed nor checked.
        const std::int64_t above = exact_ ? std::int64_t{address} + count - file_start_
                                          : as_signed(address + static_cast<std::uint32_t>(count) - start32);
        if (above < 0) return RecordOutcome::SKIP_TO_MARK;
        // Cut at the start: the pairs below it are read so that they still
        // count in the checksum. An end of input among them is met again by
        // the reads that follow.
        for (std::int64_t k = count - above; k > 0; --k) (void)in_.read_hex_byte();
        if (!place_record(count, address, device_address_, static_cast<std::int32_t>(above)))
            return RecordOutcome::RECORD_FAILED;
    }

    const int expected = in_.needed_checksum();
    // Not tested for END_OF_INPUT: that value never matches.
    const int checksum = in_.read_hex_byte();
    if (checksum != expected) checksum_error(checksum, expected);
    return RecordOutcome::CONSUMED;
}

void ImageBuilder::note_written_low(std::int64_t index) {
    if (index <= image_.size && (!ranges_.written_low_set || index < ranges_.written_low)) {
        ranges_.written_low = index;
        ranges_.written_low_set = true;
    }
}

void ImageBuilder::note_written_high(std::int64_t last) {
    if (last <= image_.size && last > ranges_.written_high) ranges_.written_high = last;
}

bool ImageBuilder::place_record(int count, std::uint32_t address, std::int64_t index, std::int32_t n) {
    note_written_low(index);
    const std::int32_t size = image_.size;
    // The part of the record that lands inside the Image: [inside, inside_end).
    const std::int64_t low = index;
    const std::int64_t high = low + (n > 0 ? n : 0);
    const auto inside = static_cast<std::size_t>(std::clamp<std::int64_t>(low, 0, size));
    const auto inside_end = static_cast<std::size_t>(std::clamp<std::int64_t>(high, 0, size));
    unsigned char* bytes = image_.bytes.get();
    if (placed_.none(inside, inside_end)) {
        // No byte can be replaced.
        placed_.set(inside, inside_end);
        if (n > 0 && low >= 0 && high <= size) {
            // The whole record lies inside the Image: straight into it.
            const int got = in_.read_hex_bytes(bytes + low, n);
            if (got < n) {
                (void)data_ended();
                return false;
            }
            n = 0;
        }
        std::int16_t values[256];
        std::int64_t at = index;
        for (std::int32_t left = n; left > 0;) {
            const int wanted = left < 256 ? static_cast<int>(left) : 256;
            const int got = in_.read_hex_bytes(values, wanted);
            // Bytes outside the Image are read and dropped.
            for (int i = 0; i < got; ++i, ++at) {
                if (at >= 0 && at < size) bytes[at] = static_cast<unsigned char>(values[i]);
            }
            if (got < wanted) {
                (void)data_ended();
                return false;
            }
            left -= got;
        }
    } else {
        // Pair by pair, so that the first byte that replaces another can be
        // located.
        const std::int64_t source = std::int64_t{address} + (count - n);
        bool replaces = false;
        for (std::int32_t k = 0; k < n; ++k) {
            const int value = in_.read_hex_byte();
            if (value == END_OF_INPUT) {
                (void)data_ended();
                return false;
            }
            replaces |= place(index + k, source + k, value);
        }
        if (replaces) ++replacing_records_;
    }
    note_written_high(high - 1);
    return true;
}

void ImageBuilder::record_checksum(int checksum, int expected) {
    if (checksum != expected) checksum_error(checksum, expected);
}

bool ImageBuilder::place(std::int64_t index, std::int64_t address, int value) {
    if (index < 0 || index >= image_.size) return false;
    const auto at = static_cast<std::size_t>(index);
    const auto byte = static_cast<unsigned char>(value);
    if (!placed_.test(at)) {
        placed_.set(at);
    } else if (image_.bytes[at] != byte) {
        if (replaced_bytes_++ == 0) {
            // The pair just read: two characters back.
            first_replaced_ = in_.locate(in_.offset_back(2));
            first_replaced_address_ = address;
        }
        image_.bytes[at] = byte;
        return true;
    }
    image_.bytes[at] = byte;
    return false;
}

void ImageBuilder::report_replaced() const {
    if (replaced_bytes_ == 0) return;
    report_location(console_, in_, first_replaced_,
                    "%" PRIu64 " BYTE%s OF %" PRIu64 " RECORD%s REPLACE%s EARLIER DATA, FROM ADDRESS %llX",
                    replaced_bytes_, replaced_bytes_ == 1 ? "" : "S", replacing_records_,
                    replacing_records_ == 1 ? "" : "S", replaced_bytes_ == 1 ? "S" : "",
                    shown(first_replaced_address_));
}

RecordOutcome ImageBuilder::data_ended() {
    report_data_ended(console_, in_);
    return RecordOutcome::RECORD_FAILED;
}

void ImageBuilder::checksum_error(int checksum, int expected) {
    console_.print("\nBAD DATA! CHECKSUM ERROR!");
    checksum_failed_ = true;
    if (checksum == END_OF_INPUT) {
        report_location(console_, in_, in_.end_location(), "FILE ENDS IN THE RECORD'S CHECKSUM, ITS BYTES NEED %02X",
                        expected);
        return;
    }
    // The pair just read: two characters back.
    const Location where = in_.locate(in_.offset_back(2));
    if (checksum >= 0 && checksum <= 0xFF) {
        report_location(console_, in_, where, "RECORD CHECKSUM IS %02X, ITS BYTES NEED %02X", checksum, expected);
    } else {
        report_location(console_, in_, where, "RECORD CHECKSUM IS NOT A HEX PAIR, ITS BYTES NEED %02X", expected);
    }
}

void ImageBuilder::end_record() {
    console_.print(" NOW WRITING!");
    console_.print("\nALL NUMERIC DATA IN HEXADECIMAL.");
    console_.print("\nADDRESS RANGE OF SOURCE FILE WAS %llx TO %llx.", shown(ranges_.source.low),
                   shown(ranges_.source.high));
    const std::int64_t written_low = ranges_.written_low_set ? ranges_.written_low : 0;
    console_.print("\nDATA/PROGRAM WRITTEN INTO BUFFER/DEVICE FROM %llX TO %llX.", shown(written_low),
                   shown(ranges_.written_high));
}

}  // namespace zumarok
