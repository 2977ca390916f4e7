// Output and verification: where a built image goes, and the image files
// that replace what their names held only once they are written whole and
// verified.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/conversion.h"
#include "console/console.h"
#include "output/chipset.h"
#include "sys/sys.h"

namespace zumarok {

// Where a run's image goes: a set of files, or a device. A run opens its
// output before the build, so that a destination that cannot be had fails
// before anything is read into the image; hands it the built image; and
// commits it only when every part of it was written and verified. An output
// that is not committed leaves every destination as it was.
class Output {
public:
    virtual ~Output() = default;
    // Checks and prepares every destination; `input` is the input file,
    // which no destination may be, and `input_name` what it is called. From
    // then on an interrupt says what it leaves as it was. False after saying
    // why.
    virtual bool open(const sys::FileId& input, const std::string& input_name) = 0;
    // Lays the image out as the destinations take it, which may rearrange
    // its bytes in place, writes it and verifies it. False after saying why.
    virtual bool write(std::span<unsigned char> image) = 0;
    // Makes what was written final: every part, or none. False after saying
    // why.
    virtual bool commit() = 0;
    // What a run that ends without committing says last: which
    // destinations are as they were.
    virtual std::string unchanged() const = 0;
    // The destinations' names, in their order.
    virtual std::vector<std::string> names() const = 0;
    // Keeps the image from anything past its files (a device) when it is
    // committed: the input had faults, so the run fails, and only an image
    // from a sound input goes further.
    virtual void hold_back() {}
};

// The image's files: one named `name`, or one for each bank and each lane,
// each laid out as `conversion` and `chips` say (the `built` bytes that
// records were placed in repeated to fill the chips, a checksum written,
// the byte order swapped, the banks and lanes split), checked, written,
// verified and replaced together. Messages go to `console`; the read-back
// of each file asks for `buffer_size` bytes at a time.
std::unique_ptr<Output> make_image_files(const Console& console, const std::string& name,
                                         const Conversion& conversion, const ChipSet& chips, std::size_t built,
                                         std::size_t buffer_size);

enum class TargetStatus { OPENED, CANT_OPEN, IS_INPUT, IS_ANOTHER_TARGET, NOT_A_FILE };

// Where a target's name leads, links followed: the file there, or for one
// that does not exist yet, the folder and the name it would be created as.
// Two names that lead to one place are one target, however spelled.
struct TargetPlace {
    bool exists = false;
    sys::FileId id;
    std::string leaf;
    bool operator==(const TargetPlace&) const = default;
};

// An image file on its way. The name's checks have passed and a new file
// beside the one it names takes the bytes; only a whole and verified image
// is renamed over what the name held. Until then, and if it never is, the
// name keeps what it held, and the new file goes with the object (or with
// an interrupt).
class Target {
public:
    Target() = default;
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
    ~Target() { discard(); }

    // Checks `name` as an image file and creates the new file beside what it
    // names. A name that leads to the `input` itself, or to the place of
    // one of `others` (targets opened before it), however it is spelled and
    // whether or not a file is there yet, is IS_INPUT or IS_ANOTHER_TARGET; one that leads to anything but a disk file (a
    // device, a pipe, through a link too) NOT_A_FILE; one whose file cannot
    // be replaced, or beside which no file can be created, CANT_OPEN, with
    // sys::last_failure() saying why. Nothing at the name is changed.
    TargetStatus open(const std::string& name, const sys::FileId& input, std::span<const TargetPlace> others);
    // Appends `bytes` to the new file. False when not all could be written.
    bool write(std::span<const unsigned char> bytes) { return sys::write_all(file_, bytes.data(), bytes.size()); }
    // Gives the new file the owner, group and permission bits of the one it
    // replaces, as far as the process may (a new one keeps the usual ones it
    // was created with; the set-ID bits only where the owner is kept), and
    // closes it. False when it cannot be closed, as a write that failed late
    // can make a close fail.
    bool close();
    // Why the name's file is written in place rather than replaced, or null:
    // it has more names than this one, which a rename would part from it,
    // or its folder takes no new file. The new file is then made in the
    // temporary folder.
    const char* in_place() const { return in_place_; }
    // Keeps what the name holds, for put_back: under a second name beside
    // it, or as a copy where it is written in place. False when it cannot.
    bool keep_old();
    // Renames the new file over the name, or copies it into the name's file
    // in place. False when that fails.
    bool commit();
    // Gives the name what keep_old kept, where commit changed it, and
    // forgets it; a name that held nothing holds nothing again.
    void put_back();
    // Forgets what keep_old kept.
    void drop_old();
    // The size and sum of what was written, for a verification in place.
    void set_written(std::int64_t size, std::uint16_t sum) {
        size_ = size;
        sum_ = sum;
    }
    std::int64_t size() const { return size_; }
    std::uint16_t sum() const { return sum_; }
    // Removes the new file, if it is still there.
    void discard();

    // The name as the messages show it.
    const std::string& name() const { return name_; }
    // The new file, that the image is written to before it takes the name.
    const std::string& unfinished() const { return unfinished_; }
    // Where the name leads.
    const TargetPlace& place() const { return place_; }
    // The file the name leads to, through any symbolic links.
    const std::string& resolved() const { return resolved_; }
    // Whether a file is there, which the image replaces.
    bool replaces() const { return replaces_; }

private:
    std::string name_;
    // The file the name leads to, through any symbolic links.
    std::string resolved_;
    // Whether a file is there, and its permission bits, owner and group.
    bool replaces_ = false;
    unsigned mode_ = 0;
    unsigned owner_ = 0;
    unsigned group_ = 0;
    const char* in_place_ = nullptr;
    std::string kept_;
    bool kept_linked_ = false;
    bool committed_ = false;
    std::int64_t size_ = 0;
    std::uint16_t sum_ = 0;
    std::string unfinished_;
    sys::File file_;
    TargetPlace place_;
};

// Opens `target` for `name`, as Target::open does.
inline TargetStatus open_target(const std::string& name, const sys::FileId& input,
                                std::span<const TargetPlace> others, Target& target) {
    return target.open(name, input, others);
}

// The 16-bit sum of `bytes`, as the verification compares it.
std::uint16_t byte_sum(std::span<const unsigned char> bytes);

// What writing an image file did: whether every byte reached the file, and
// the 16-bit sum of the bytes handed to it.
struct Written {
    bool ok = false;
    std::uint16_t sum = 0;
};

// What a file's `size` bytes come from: `piece` gives those from offset
// `first` on, at least one, either as a span of memory that holds them or
// put into `room` and as much of it as they fill.
class ByteSource {
public:
    virtual std::size_t size() const = 0;
    virtual std::span<const unsigned char> piece(std::size_t first, std::span<unsigned char> room) const = 0;

protected:
    ~ByteSource() = default;
};

// Bytes that are one span already.
class SpanSource final : public ByteSource {
public:
    explicit SpanSource(std::span<const unsigned char> bytes) : bytes_(bytes) {}
    std::size_t size() const override { return bytes_.size(); }
    std::span<const unsigned char> piece(std::size_t first, std::span<unsigned char>) const override {
        return bytes_.subspan(first);
    }

private:
    std::span<const unsigned char> bytes_;
};

// Writes the bytes of `source` to the target's new file and closes it,
// then prints the size, with `about` after it (", FOR A 27256"), and the
// comparison line for its name. A write or a close that failed is told on
// standard error, with why.
Written write_image(const Console& console, Target& target, const ByteSource& source, const std::string& about = "");

// Reads the file at `path` back and compares its length and 16-bit byte sum
// with the `size` bytes of sum `sum` that were written; the messages call
// it `name`. Reads at most one byte more than that, so a file that never
// ends cannot hang it. Returns true when both agree.
bool verify_output(const Console& console, const std::string& name, const std::string& path, std::int64_t size,
                   std::uint16_t sum, std::size_t buffer_size);

// Says on standard error that the target's new file could not be written
// or given its name, and why the system says so.
void tell_cant_write(const Console& console, const Target& target);
// Says on standard error why the target is written in place, where it is.
void tell_in_place(const Console& console, const Target& target);

// Gives the target's verified new file its name, and where that is done in
// place says why and verifies it there again. False, after saying why on
// standard error, when that fails; the name then keeps what it held.
bool commit_target(const Console& console, Target& target, std::size_t buffer_size);

}  // namespace zumarok
