#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "image/image.h"

namespace zumarok {

namespace {
std::int32_t as_signed(std::uint32_t value) { return static_cast<std::int32_t>(value); }
}  // namespace

bool Image::allocate(std::int64_t wanted, unsigned char fill, std::int64_t largest) {
    bytes.reset();
    size = 0;
    if (wanted < 1 || wanted > largest) return false;
    // A large zeroed block comes as fresh pages from the system, which are
    // not touched until used.
    bytes.reset(static_cast<unsigned char*>(std::calloc(static_cast<std::size_t>(wanted), 1)));
    if (!bytes) return false;
    size = static_cast<std::int32_t>(wanted);
    if (fill != 0) std::memset(bytes.get(), fill, static_cast<std::size_t>(wanted));
    return true;
}

bool PlacedBytes::allocate(std::size_t size) {
    *this = PlacedBytes();
    words_.reset(static_cast<std::uint64_t*>(std::calloc(size / 64 + 1, sizeof(std::uint64_t))));
    return words_ != nullptr;
}

bool PlacedBytes::words_none(const Words& r) const {
    if ((words_[r.w0] & r.head) != 0) return false;
    for (std::size_t w = r.w0 + 1; w < r.w1; ++w)
        if (words_[w] != 0) return false;
    return (words_[r.w1] & r.tail) == 0;
}

void PlacedBytes::set_words(const Words& r) const {
    words_[r.w0] |= r.head;
    for (std::size_t w = r.w0 + 1; w < r.w1; ++w) words_[w] = ~std::uint64_t{0};
    words_[r.w1] |= r.tail;
}

std::size_t PlacedBytes::next(std::size_t from, bool placed) const {
    while (from < high_) {
        std::uint64_t word = placed ? words_[from / 64] : ~words_[from / 64];
        word &= ~std::uint64_t{0} << (from % 64);
        if (word != 0) return std::min(high_, from / 64 * 64 + static_cast<std::size_t>(std::countr_zero(word)));
        from = (from / 64 + 1) * 64;
    }
    return high_;
}

std::int64_t automatic_start(std::int64_t lowest) { return lowest / AUTO_START_ALIGN * AUTO_START_ALIGN; }

std::int64_t image_size_for(const AddressSpan& span, std::int64_t file_start, std::int32_t device_address) {
    if (!span.has_data) return span.high - span.low + 1;
    return span.high - file_start + 1 + device_address;
}

ImageBuilder::ImageBuilder(std::span<unsigned char> image, PlacedBytes placed, std::int64_t file_start,
                           std::int32_t device_address, const Conversion& conversion)
    : image_(image),
      placed_(std::move(placed)),
      file_start_(file_start),
      device_address_(device_address),
      exact_(conversion.exact()) {}

// Modulo 2^32, compared as signed 32-bit values.
ImageBuilder::Landing ImageBuilder::land_wrapping(int count, std::uint32_t address) const {
    const auto start = static_cast<std::uint32_t>(file_start_);
    const auto device = static_cast<std::uint32_t>(device_address_);
    if (as_signed(address) >= as_signed(start)) return Landing{false, 0, as_signed(address - start + device)};
    const std::int64_t above = as_signed(address + static_cast<std::uint32_t>(count) - start);
    return Landing{above < 0, static_cast<std::int32_t>(count - above), device_address_};
}

// Exactly, the start unsigned.
ImageBuilder::Landing ImageBuilder::land_exact(int count, std::uint32_t address) const {
    if (address >= file_start_) return Landing{false, 0, std::int64_t{address} - file_start_ + device_address_};
    const std::int64_t above = std::int64_t{address} + count - file_start_;
    return Landing{above < 0, static_cast<std::int32_t>(count - above), device_address_};
}

Placement ImageBuilder::data_record(int count, std::uint32_t address, const RecordPlace& where) {
    if (where.id() != piece_record_) {
        piece_record_ = where.id();
        high_before_record_ = ranges_.written_high;
    }
    // Every record counts in the source range with its whole extent, also
    // one that is skipped or cut at the start.
    ranges_.source.add(count, address);
    const Landing at = exact_ ? land_exact(count, address) : land_wrapping(count, address);
    // Wholly below the start, a record is neither placed nor checked. One
    // that reaches the start from below has its pairs below it read, so
    // that they still count in the checksum.
    if (at.wholly_below) {
        if (count > 0) note_outside(count, address, where);
        return Placement{};
    }
    const auto size = static_cast<std::int64_t>(image_.size());
    if (at.discard == 0 && count > 0 && at.index >= 0 && at.index + count <= size &&
        placed_.none(static_cast<std::size_t>(at.index), static_cast<std::size_t>(at.index + count))) {
        // The usual record: wholly inside the image, where no record has
        // placed a byte yet.
        if (!ranges_.written_low_set || at.index < ranges_.written_low) {
            ranges_.written_low = at.index;
            ranges_.written_low_set = true;
        }
        if (at.index + count - 1 > ranges_.written_high) ranges_.written_high = at.index + count - 1;
        placed_.add(static_cast<std::size_t>(at.index), static_cast<std::size_t>(at.index + count));
        return Placement{Placement::Kind::STORE, 0, at.index};
    }
    return place_record(count, address, at, where);
}

Placement ImageBuilder::place_record(int count, std::uint32_t address, const Landing& at, const RecordPlace& where) {
    // The written range: from where its placement begins to its last index,
    // each bounded by the image's size inclusively.
    const std::int64_t n = std::max(count - at.discard, 0);
    const auto size = static_cast<std::int64_t>(image_.size());
    if (at.index <= size && (!ranges_.written_low_set || at.index < ranges_.written_low)) {
        ranges_.written_low = at.index;
        ranges_.written_low_set = true;
    }
    const std::int64_t last = at.index + n - 1;
    if (last <= size) {
        if (last > ranges_.written_high) ranges_.written_high = last;
    } else {
        // A record whose last byte lies past the image raises the high end
        // for none of its bytes, however many pieces it came in.
        ranges_.written_high = high_before_record_;
    }

    // The part that lands inside the image, [inside, inside_end); the rest,
    // and the pairs below the start, are lost.
    const auto inside = static_cast<std::size_t>(std::clamp<std::int64_t>(at.index, 0, size));
    const auto inside_end = static_cast<std::size_t>(std::clamp<std::int64_t>(at.index + n, inside, size));
    const std::int64_t lost = std::max(count, 0) - static_cast<std::int64_t>(inside_end - inside);
    if (lost > 0) {
        // The first lost byte: the record's first where it is cut at the
        // start or begins outside, else the first past the image's end.
        const bool head_lost = at.discard > 0 || at.index < 0 || at.index >= size;
        note_outside(lost, std::int64_t{address} + (head_lost ? 0 : size - at.index), where);
    }

    if (placed_.none(inside, inside_end)) {
        // No byte can be replaced: the walk stores them all.
        placed_.add(inside, inside_end);
        return Placement{Placement::Kind::STORE, at.discard, at.index};
    }
    // Byte by byte, so that a byte that replaces another is seen where it is.
    record_index_ = at.index;
    record_address_ = std::int64_t{address} + at.discard;
    record_replaces_ = false;
    return Placement{Placement::Kind::EACH, at.discard, at.index};
}

void ImageBuilder::note_outside(std::int64_t lost, std::int64_t address, const RecordPlace& where) {
    if (outside_.records == 0) {
        outside_.first = where.mark();
        outside_.first_address = address;
    }
    if (outside_.records == 0 || where.id() != outside_record_) ++outside_.records;
    outside_record_ = where.id();
    outside_.bytes += static_cast<std::uint64_t>(lost);
}

void ImageBuilder::place(std::size_t index, unsigned char value, const RecordPlace& where) {
    if (placed_.test_and_set(index) && image_[index] != value) {
        if (replaced_.bytes++ == 0) {
            replaced_.first = where.pair();
            replaced_.first_address = record_address_ + (static_cast<std::int64_t>(index) - record_index_);
        }
        if (!record_replaces_) {
            record_replaces_ = true;
            ++replaced_.records;
        }
    }
    image_[index] = value;
}

}  // namespace zumarok
