#include "output/output.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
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

TargetStatus Target::open(const std::string& name, const sys::FileId& input, std::span<const TargetPlace> others) {
    discard();
    name_ = name;
    sys::Entry entry;
    if (!sys::look_up(name.c_str(), entry)) return TargetStatus::CANT_OPEN;
    resolved_ = entry.resolved;
    replaces_ = entry.exists;
    mode_ = entry.mode;
    owner_ = entry.owner;
    group_ = entry.group;
    in_place_ = nullptr;
    kept_.clear();
    committed_ = false;
    const std::size_t leaf = entry.resolved.find_last_of(sys::WINDOWS_PATHS ? "/\\" : "/");
    place_ = entry.exists ? TargetPlace{true, entry.info.id, ""}
                          : TargetPlace{false, entry.folder,
                                        leaf == std::string::npos ? entry.resolved : entry.resolved.substr(leaf + 1)};
    if (std::find(others.begin(), others.end(), place_) != others.end()) return TargetStatus::IS_ANOTHER_TARGET;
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
        if (!sys::open_replaceable(entry.resolved.c_str()).is_open()) return TargetStatus::CANT_OPEN;
    }
    // Beside the file it replaces, on the same file system, so that the
    // rename is one step; named for what it is, should a killed run leave it.
    if (entry.exists && entry.links > 1) {
        in_place_ = entry.links == 2 ? "IT HAS 2 NAMES" : "IT HAS MORE THAN 2 NAMES";
    } else {
        file_ = sys::create_new(entry.resolved + ".zumarok-partial-", unfinished_);
        // A folder that takes no new file still lets its writable file be
        // written in place.
        if (!file_.is_open() && entry.exists && sys::last_failure().cause == sys::Cause::PERMISSION_DENIED)
            in_place_ = "ITS FOLDER TAKES NO NEW FILE";
    }
    if (in_place_ != nullptr) file_ = sys::create_new(sys::temp_folder() + "zumarok-image-", unfinished_);
    if (!file_.is_open()) {
        unfinished_.clear();
        return TargetStatus::CANT_OPEN;
    }
    return TargetStatus::OPENED;
}

bool Target::close() {
    if (replaces_ && in_place_ == nullptr) {
        // Ownership first: giving a file away clears its set-ID bits.
        const bool owned = sys::set_owner(file_, owner_, group_);
        (void)sys::set_mode(file_, owned ? mode_ : mode_ & ~06000u);
    }
    return file_.close();
}

namespace {

// Copies the file `from` into the existing file `to`, in place: its name,
// links, owner and permission bits stay.
bool copy_in_place(const std::string& from, const std::string& to) {
    const sys::File source = sys::open_read(from.c_str());
    sys::File target = sys::open_replaceable(to.c_str());
    if (!source.is_open() || !target.is_open() || !sys::truncate(target)) return false;
    unsigned char chunk[64 * 1024];
    for (long long n; (n = sys::read(source, chunk, sizeof chunk)) != 0;)
        if (n < 0 || !sys::write_all(target, chunk, static_cast<std::size_t>(n))) return false;
    return target.close();
}

}  // namespace

bool Target::keep_old() {
    kept_.clear();
    if (!replaces_) return true;
    if (in_place_ == nullptr) {
        // The new file's unique part names the old one's second name.
        const std::size_t unique = unfinished_.rfind('-');
        const std::string second = resolved_ + ".zumarok-old-" + unfinished_.substr(unique + 1);
        if (!sys::keep_as(resolved_.c_str(), second.c_str(), kept_linked_)) return false;
        kept_ = second;
        return true;
    }
    // Its bytes are overwritten: a copy of them, for its owner's eyes only.
    std::string copy;
    sys::File file = sys::create_new(sys::temp_folder() + "zumarok-old-", copy, 0600);
    if (!file.is_open()) return false;
    file.close();
    kept_ = copy;
    if (copy_in_place(resolved_, kept_)) return true;
    drop_old();
    return false;
}

bool Target::commit() {
    if (in_place_ == nullptr) {
        if (!sys::replace(unfinished_.c_str(), resolved_.c_str())) return false;
    } else {
        // From the first byte on the name's file is no longer what it was.
        committed_ = true;
        if (!copy_in_place(unfinished_, resolved_)) return false;
        (void)sys::remove(unfinished_.c_str());
    }
    committed_ = true;
    sys::forget_on_interrupt(unfinished_);
    unfinished_.clear();
    return true;
}

void Target::put_back() {
    if (kept_.empty()) {
        if (committed_ && !replaces_) (void)sys::remove(resolved_.c_str());
    } else if (in_place_ != nullptr) {
        if (committed_) (void)copy_in_place(kept_, resolved_);
        drop_old();
    } else if (committed_ || !kept_linked_) {
        (void)sys::replace(kept_.c_str(), resolved_.c_str());
    } else {
        drop_old();
    }
    kept_.clear();
    committed_ = false;
}

void Target::drop_old() {
    if (kept_.empty()) return;
    (void)sys::remove(kept_.c_str());
    sys::forget_on_interrupt(kept_);
    kept_.clear();
}

std::uint16_t byte_sum(std::span<const unsigned char> bytes) {
    // Eight bytes at a time, added in the four 16-bit lanes of a word, which
    // no byte order changes; 128 words at most fill a lane to 65280.
    constexpr std::uint64_t EVEN = 0x00FF00FF00FF00FFu;
    const unsigned char* p = bytes.data();
    std::size_t left = bytes.size();
    std::uint32_t sum = 0;
    while (left >= 8) {
        const std::size_t words = std::min<std::size_t>(left / 8, 128);
        std::uint64_t lanes = 0;
        for (std::size_t i = 0; i < words; ++i, p += 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            lanes += (word & EVEN) + (word >> 8 & EVEN);
        }
        left -= words * 8;
        sum += static_cast<std::uint32_t>((lanes & 0xFFFF) + (lanes >> 16 & 0xFFFF) + (lanes >> 32 & 0xFFFF) +
                                          (lanes >> 48));
    }
    for (; left > 0; --left) sum += *p++;
    return static_cast<std::uint16_t>(sum);
}

void tell_cant_write(const Console& console, const Target& target) {
    console.error("\nCAN'T WRITE OUTPUT FILE: %s", target.name().c_str());
    tell_why(console, sys::last_failure());
}

void tell_in_place(const Console& console, const Target& target) {
    if (target.in_place() != nullptr)
        console.error("\n%s IS WRITTEN IN PLACE: %s\n", target.name().c_str(), target.in_place());
}

namespace {

// Closes the target's new file and prints the size and the comparison line,
// for `size` bytes of sum `sum` that were handed to it (`written` when all
// reached it).
Written finish_writing(const Console& console, Target& target, bool written, std::size_t size, std::uint16_t sum,
                       const std::string& about) {
    written = target.close() && written;
    if (!written) tell_cant_write(console, target);
    console.print("\nOUTPUT FILE '%s' IS %sK LONG%s.", target.name().c_str(),
                  format_kilobytes(static_cast<std::int64_t>(size)).c_str(), about.c_str());
    // "COMPARAING" is spelt as the program has always printed it: scripts
    // match this line.
    console.print("\nCOMPARAING CHECKSUMS OF DATA SAVED WITH %s ", target.name().c_str());
    return Written{written, sum};
}

}  // namespace

Written write_image(const Console& console, Target& target, const ByteSource& source, const std::string& about) {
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
    return finish_writing(console, target, written, size, static_cast<std::uint16_t>(sum), about);
}

bool verify_output(const Console& console, const std::string& name, const std::string& path, std::int64_t size,
                   std::uint16_t sum, std::size_t buffer_size) {
    ConsoleDiagnostics diagnostics(console, name, "FILE FOR VERIFYING");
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
        read_sum += byte_sum(std::span<const unsigned char>(data, n));
        in.skip(n);
        length += static_cast<std::int64_t>(n);
    }
    // A file that cannot be read back is not verified, whatever was read.
    if (in.read_failed()) return false;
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

bool commit_target(const Console& console, Target& target, std::size_t buffer_size) {
    if (target.in_place() == nullptr) {
        if (target.commit()) return true;
        tell_cant_write(console, target);
        target.discard();
        return false;
    }
    tell_in_place(console, target);
    // No interrupt between the first byte written in place and the last,
    // or the putting back.
    sys::hold_interrupts();
    bool sound = target.keep_old() && target.commit();
    if (!sound) tell_cant_write(console, target);
    sound = sound && verify_output(console, target.name(), target.resolved(), target.size(), target.sum(), buffer_size);
    if (sound) {
        target.drop_old();
    } else {
        target.put_back();
        target.discard();
    }
    sys::release_interrupts();
    return sound;
}

}  // namespace zumarok
