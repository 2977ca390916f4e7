#include "output/output.h"

#include <algorithm>
#include <cinttypes>
#include <utility>

#include "input/reader.h"
#include "output/layout.h"
#include "sys/sys.h"

namespace zumarok {

void Target::discard() {
    file_.close();
    if (unfinished_.empty()) return;
    (void)sys::remove(unfinished_.c_str());
    sys::forget_on_interrupt(unfinished_);
    unfinished_.clear();
}

TargetStatus Target::open(const std::string& name, const sys::FileId& input, std::span<const sys::FileId> others) {
    discard();
    name_ = name;
    sys::Entry entry;
    if (!sys::look_up(name.c_str(), entry)) return TargetStatus::CANT_OPEN;
    resolved_ = entry.resolved;
    replaces_ = entry.exists;
    mode_ = entry.mode;
    id_ = entry.info.id;
    if (entry.exists) {
        if (entry.info.kind == sys::Kind::DIRECTORY) {
            // As the system would refuse to write it.
            (void)sys::open_replaceable(entry.resolved.c_str());
            return TargetStatus::CANT_OPEN;
        }
        // An image goes to a disk file: a console, a printer, a serial line
        // or a pipe could not be read back, and nothing is ever renamed over
        // a device.
        if (entry.info.kind != sys::Kind::REGULAR) return TargetStatus::NOT_A_FILE;
        if (entry.info.id == input) return TargetStatus::IS_INPUT;
        if (std::find(others.begin(), others.end(), entry.info.id) != others.end())
            return TargetStatus::IS_ANOTHER_TARGET;
        if (!sys::open_replaceable(entry.resolved.c_str()).is_open()) return TargetStatus::CANT_OPEN;
    }
    // Beside the file it replaces, on the same file system, so that the
    // rename is one step; named for what it is, should a killed run leave it.
    file_ = sys::create_new(entry.resolved + ".zumarok-partial-", unfinished_);
    if (!file_.is_open()) {
        unfinished_.clear();
        return TargetStatus::CANT_OPEN;
    }
    return TargetStatus::OPENED;
}

bool Target::close() {
    const bool moded = !replaces_ || sys::set_mode(file_, mode_);
    return file_.close() && moded;
}

bool Target::commit() {
    if (!sys::replace(unfinished_.c_str(), resolved_.c_str())) return false;
    sys::forget_on_interrupt(unfinished_);
    unfinished_.clear();
    return true;
}

std::uint16_t byte_sum(std::span<const unsigned char> bytes) {
    std::uint32_t sum = 0;
    for (const unsigned char byte : bytes) sum += byte;
    return static_cast<std::uint16_t>(sum);
}

namespace {

// Closes the target's new file and prints the size and the comparison line,
// for `size` bytes of sum `sum` that were handed to it (`written` when all
// reached it).
Written finish_writing(const Console& console, Target& target, bool written, std::size_t size, std::uint16_t sum) {
    written = target.close() && written;
    if (!written) {
        console.error("\nCAN'T WRITE OUTPUT FILE: %s", target.name().c_str());
        tell_why(console, sys::last_failure());
    }
    console.print("\nOUTPUT FILE '%s' IS %sK LONG.", target.name().c_str(),
                  format_kilobytes(static_cast<std::int64_t>(size)).c_str());
    // "COMPARAING" is spelt as the program has always printed it: scripts
    // match this line.
    console.print("\nCOMPARAING CHECKSUMS OF DATA SAVED WITH %s ", target.name().c_str());
    return Written{written, sum};
}

}  // namespace

Written write_image(const Console& console, Target& target, const ByteSource& source) {
    // A chunk that stays in the cache while it is filled and written, for
    // a source that is not one span.
    unsigned char chunk[64 * 1024];
    const std::size_t size = source.size();
    std::uint32_t sum = 0;
    bool written = true;
    for (std::size_t first = 0; first < size;) {
        const std::span<const unsigned char> part =
            source.piece(first, std::span<unsigned char>(chunk, std::min(sizeof chunk, size - first)));
        sum += byte_sum(part);
        written = written && target.write(part);
        first += part.size();
    }
    return finish_writing(console, target, written, size, static_cast<std::uint16_t>(sum));
}

bool verify_output(const Console& console, const std::string& name, const std::string& path, std::int64_t size,
                   std::uint16_t sum, std::size_t buffer_size) {
    ConsoleDiagnostics diagnostics(console, name);
    InputStream in(buffer_size);
    in.report_to(diagnostics);
    if (!in.open(path.c_str(), Mode::BINARY)) {
        console.error("\nCAN'T OPEN INPUT FILE FOR VERIFYING: %s\n", name.c_str());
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
        console.print("\n%s VERIFIED, MODULO(16bit) CHECKSUMS: DATA=%x, FILE=%x", name.c_str(), unsigned{sum},
                      unsigned{file_sum});
        return true;
    }
    console.print("\nCHECKSUM ERROR ON %s ", name.c_str());
    console.print("\nCHECKSUMS:File=%x, DATA=%x", unsigned{file_sum}, unsigned{sum});
    if (length != size) {
        // A file that goes on past the written length is only known to be
        // longer.
        const char* more = length > size ? " OR MORE" : "";
        console.print("\nLENGTHS:File=%" PRId64 "%s, DATA=%" PRId64, length, more, size);
    }
    return false;
}

bool commit_target(const Console& console, Target& target) {
    if (target.commit()) return true;
    console.error("\nCAN'T WRITE OUTPUT FILE: %s", target.name().c_str());
    tell_why(console, sys::last_failure());
    target.discard();
    return false;
}

}  // namespace zumarok
