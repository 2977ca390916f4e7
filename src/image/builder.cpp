#include <cstdint>
#include <cstdlib>

#include "image/image.h"

namespace zumarok {

namespace {
std::int32_t as_signed(std::uint32_t value) { return static_cast<std::int32_t>(value); }
unsigned long as_hex(std::int32_t value) { return static_cast<std::uint32_t>(value); }
}  // namespace

bool Image::allocate(std::int64_t wanted) {
    bytes.reset();
    size = 0;
    if (wanted < 1 || wanted > MAX_IMAGE_SIZE) return false;
    bytes.reset(static_cast<unsigned char*>(std::calloc(static_cast<std::size_t>(wanted), 1)));
    if (!bytes) return false;
    size = static_cast<std::int32_t>(wanted);
    return true;
}

std::int32_t automatic_start(std::int32_t lowest) { return lowest / AUTO_START_ALIGN * AUTO_START_ALIGN; }

ImageBuilder::ImageBuilder(InputStream& in, const Console& console, Image& image, std::int32_t file_start,
                           std::int32_t device_address)
    : in_(in),
      console_(console),
      image_(image),
      file_start_(static_cast<std::uint32_t>(file_start)),
      device_address_(static_cast<std::uint32_t>(device_address)) {}

RecordOutcome ImageBuilder::data_record(int count, std::int32_t address) {
    // Addresses and indices wrap modulo 2^32 and compare as signed values.
    const std::uint32_t first = static_cast<std::uint32_t>(address);
    const std::uint32_t end = first + static_cast<std::uint32_t>(count);
    const std::int32_t start = as_signed(file_start_);

    // Every record counts in the source range with its whole extent, also
    // one that is skipped or cut below.
    ranges_.source.add(count, address);

    std::uint32_t index;
    std::int32_t n;
    if (address >= start) {
        index = first - file_start_ + device_address_;
        n = count;
    } else if (as_signed(end) < start) {
        // Wholly below the start: neither placed nor checked.
        return RecordOutcome::SKIP_TO_MARK;
    } else {
        // Cut at the start: the pairs below it are read so that they still
        // count in the checksum. An end of input among them is met again by
        // the reads that follow.
        for (std::uint32_t k = file_start_ - first; k != 0; --k) (void)in_.read_hex_byte();
        n = as_signed(end - file_start_);
        index = device_address_;
    }

    const std::int32_t size = image_.size;
    if (as_signed(index) <= size && (!ranges_.written_low_set || as_signed(index) < ranges_.written_low)) {
        ranges_.written_low = as_signed(index);
        ranges_.written_low_set = true;
    }

    unsigned char* bytes = image_.bytes.get();
    std::int16_t values[256];
    if (n > 0 && as_signed(index) >= 0 && std::int64_t{as_signed(index)} + n <= size) {
        // The whole record lies inside the Image: straight into it.
        const int got = in_.read_hex_bytes(bytes + as_signed(index), n);
        index += static_cast<std::uint32_t>(got);
        if (got < n) return data_ended();
        n = 0;
    }
    for (std::int32_t left = n; left > 0;) {
        const int wanted = left < 256 ? static_cast<int>(left) : 256;
        const int got = in_.read_hex_bytes(values, wanted);
        // Bytes outside the Image are read and dropped.
        for (int i = 0; i < got; ++i, ++index) {
            if (as_signed(index) >= 0 && as_signed(index) < size)
                bytes[as_signed(index)] = static_cast<unsigned char>(values[i]);
        }
        if (got < wanted) return data_ended();
        left -= got;
    }
    --index;
    if (as_signed(index) <= size && as_signed(index) > ranges_.written_high) ranges_.written_high = as_signed(index);

    const int expected = static_cast<std::uint16_t>(0u - in_.record_sum) & 0xFF;
    // Not tested for END_OF_INPUT: that value never matches.
    const int checksum = in_.read_hex_byte();
    if (checksum != expected) checksum_error(checksum, expected);
    return RecordOutcome::CONSUMED;
}

RecordOutcome ImageBuilder::data_ended() {
    console_.print("\nSOURCE FILE ERROR 'DATA'");
    report_location(console_, in_, in_.end_location(), "FILE ENDS IN THE RECORD'S DATA");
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
    console_.print("\nADDRESS RANGE OF SOURCE FILE WAS %lx TO %lx.", as_hex(ranges_.source.low),
                   as_hex(ranges_.source.high));
    const std::int32_t written_low = ranges_.written_low_set ? ranges_.written_low : 0;
    console_.print("\nDATA/PROGRAM WRITTEN INTO BUFFER/DEVICE FROM %lX TO %lX.", as_hex(written_low),
                   as_hex(ranges_.written_high));
}

}  // namespace zumarok
