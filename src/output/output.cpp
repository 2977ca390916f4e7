#include "output/output.h"

#include <algorithm>
#include <cinttypes>
#include <utility>

#include "hexin/hexin.h"
#include "sys/sys.h"

namespace zumarok {

TargetStatus open_target(const char* name, const sys::FileId& input, std::span<const sys::FileId> others,
                         Target& target) {
    // Opened without emptying it, so that the input can be recognised before
    // anything in it is lost; the image is later written over what it holds.
    sys::File out = sys::open_write(name);
    if (!out.is_open()) return TargetStatus::CANT_OPEN;
    sys::FileInfo info;
    if (!sys::identify(out, info)) return TargetStatus::CANT_OPEN;
    if (info.kind == sys::Kind::REGULAR && info.id == input) return TargetStatus::IS_INPUT;
    if (info.kind == sys::Kind::REGULAR && std::find(others.begin(), others.end(), info.id) != others.end())
        return TargetStatus::IS_ANOTHER_TARGET;
    // An image goes to a disk file: a console, a printer, a serial line or a
    // pipe could not be read back, and reading one back might wait forever.
    if (info.kind != sys::Kind::REGULAR) return TargetStatus::NOT_A_FILE;
    target.file = std::move(out);
    target.id = info.id;
    return TargetStatus::OPENED;
}

void discard_output(const sys::File& file) { (void)sys::truncate(file, 0); }

std::uint16_t byte_sum(std::span<const unsigned char> bytes) {
    std::uint32_t sum = 0;
    for (const unsigned char byte : bytes) sum += byte;
    return static_cast<std::uint16_t>(sum);
}

Written write_image(const Console& console, sys::File file, const char* name, std::span<const unsigned char> bytes) {
    const std::size_t size = bytes.size();
    // Written over the file's old bytes, then cut to the image's length:
    // rewriting pages in place costs a fraction of freeing them all and
    // allocating them again. What a failed write leaves is emptied, so that
    // no mix of the old image and the new one remains.
    bool written = sys::write_all(file, bytes.data(), size) && sys::truncate(file, size);
    if (!written) (void)sys::truncate(file, 0);
    // close can report a failed write that was deferred, as on a network
    // file system or a full disk.
    written = file.close() && written;
    if (!written) console.error("\nCAN'T WRITE OUTPUT FILE: %s", name);

    console.print("\nOUTPUT FILE '%s' IS %sK LONG.", name, format_kilobytes(static_cast<std::int64_t>(size)).c_str());
    // "COMPARAING" is spelt as the program has always printed it: scripts
    // match this line.
    console.print("\nCOMPARAING CHECKSUMS OF DATA SAVED WITH %s ", name);
    return Written{written, byte_sum(bytes)};
}

bool verify_output(const Console& console, const char* name, std::int64_t size, std::uint16_t sum,
                   std::size_t buffer_size) {
    InputStream in(console, buffer_size);
    if (!in.open(name, Mode::BINARY)) {
        console.error("\nCAN'T OPEN INPUT FILE FOR VERIFYING: %s\n", name);
        return false;
    }
    // Every byte up to the end of the file, but never more than one past the
    // length written.
    std::uint32_t read_sum = 0;
    std::int64_t length = 0;
    const unsigned char* data = nullptr;
    for (std::size_t n; length <= size && (n = in.peek_block(data)) != 0;) {
        n = std::min<std::size_t>(n, static_cast<std::size_t>(size + 1 - length));
        for (std::size_t i = 0; i < n; ++i) read_sum += data[i];
        in.skip(n);
        length += static_cast<std::int64_t>(n);
    }
    const auto file_sum = static_cast<std::uint16_t>(read_sum);
    if (file_sum == sum && length == size) {
        console.print("\n%s VERIFIED, MODULO(16bit) CHECKSUMS: DATA=%x, FILE=%x", name, unsigned{sum},
                      unsigned{file_sum});
        return true;
    }
    console.print("\nCHECKSUM ERROR ON %s ", name);
    console.print("\nCHECKSUMS:File=%x, DATA=%x", unsigned{file_sum}, unsigned{sum});
    if (length != size) {
        // A file that goes on past the written length is only known to be
        // longer.
        const char* more = length > size ? " OR MORE" : "";
        console.print("\nLENGTHS:File=%" PRId64 "%s, DATA=%" PRId64, length, more, size);
    }
    return false;
}

}  // namespace zumarok
