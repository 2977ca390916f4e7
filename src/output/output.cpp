#include "output/output.h"

#include <algorithm>
#include <cinttypes>
#include <utility>

#include "sys/sys.h"

namespace zumarok {

TargetStatus open_target(const char* output_name, const InputStream& input, sys::File& file) {
    // Opened without emptying it, so that the input can be recognised before
    // anything in it is lost; the image is later written over what it holds.
    sys::File out = sys::open_write(output_name);
    if (!out.is_open()) return TargetStatus::CANT_OPEN;
    sys::FileInfo info;
    if (!sys::identify(out, info)) return TargetStatus::CANT_OPEN;
    if (info.kind == sys::Kind::REGULAR && info.id == input.id()) return TargetStatus::IS_INPUT;
    // An image goes to a disk file: a console, a printer, a serial line or a
    // pipe could not be read back, and reading one back might wait forever.
    if (info.kind != sys::Kind::REGULAR) return TargetStatus::NOT_A_FILE;
    file = std::move(out);
    return TargetStatus::OPENED;
}

void discard_output(const sys::File& file) { (void)sys::truncate(file, 0); }

bool write_image(const Console& console, sys::File file, const char* output_name, const Image& image,
                 std::uint16_t& data_sum) {
    const unsigned char* bytes = image.bytes.get();
    const std::size_t size = static_cast<std::size_t>(image.size);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum += bytes[i];
    data_sum = static_cast<std::uint16_t>(sum);

    // Written over the file's old bytes, then cut to the image's length:
    // rewriting pages in place costs a fraction of freeing them all and
    // allocating them again. What a failed write leaves is emptied, so that
    // no mix of the old image and the new one remains.
    bool written = sys::write_all(file, bytes, size) && sys::truncate(file, size);
    if (!written) (void)sys::truncate(file, 0);
    // close can report a failed write that was deferred, as on a network
    // file system or a full disk.
    written = file.close() && written;
    if (!written) console.error("\nCAN'T WRITE OUTPUT FILE: %s", output_name);

    console.print("\nOUTPUT FILE '%s' IS %sK LONG.", output_name, format_kilobytes(image.size).c_str());
    console.print("\nCOMPARAING CHECKSUMS OF DATA SAVED WITH %s ", output_name);
    return written;
}

bool verify_output(const Console& console, const char* output_name, std::int32_t image_size, std::uint16_t data_sum,
                   std::size_t buffer_size) {
    InputStream in(console, buffer_size);
    if (!in.open(output_name, Mode::BINARY)) {
        console.error("\nCAN'T OPEN INPUT FILE FOR VERIFYING: %s\n", output_name);
        return false;
    }
    // Every byte up to the end of the file, but never more than one past the
    // Image's length.
    std::uint32_t sum = 0;
    std::int64_t length = 0;
    const unsigned char* data = nullptr;
    for (std::size_t n; length <= image_size && (n = in.peek_block(data)) != 0;) {
        n = std::min<std::size_t>(n, static_cast<std::size_t>(image_size + 1 - length));
        for (std::size_t i = 0; i < n; ++i) sum += data[i];
        in.skip(n);
        length += static_cast<std::int64_t>(n);
    }
    const std::uint16_t file_sum = static_cast<std::uint16_t>(sum);
    if (file_sum == data_sum && length == image_size) {
        console.print("\n%s VERIFIED, MODULO(16bit) CHECKSUMS: DATA=%x, FILE=%x", output_name, unsigned{data_sum},
                      unsigned{file_sum});
        return true;
    }
    console.print("\nCHECKSUM ERROR ON %s ", output_name);
    console.print("\nCHECKSUMS:File=%x, DATA=%x", unsigned{file_sum}, unsigned{data_sum});
    if (length != image_size) {
        // A file that goes on past the Image's end is only known to be longer.
        const char* more = length > image_size ? " OR MORE" : "";
        console.print("\nLENGTHS:File=%" PRId64 "%s, DATA=%ld", length, more, static_cast<long>(image_size));
    }
    return false;
}

}  // namespace zumarok
