// The platform layer: the few things the operating system does differently.
// Files are handled by descriptor and always in binary mode (the reader does
// its own text mode), paths and arguments are UTF-8 text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zumarok::sys {

#if defined(_WIN32)
// Paths end their directory part at '\' or '/', or after a drive prefix.
constexpr bool WINDOWS_PATHS = true;
#else
constexpr bool WINDOWS_PATHS = false;
#endif

enum class Kind {
    REGULAR,  // a file on a disk
    DIRECTORY,
    PIPE,    // a pipe, FIFO or socket: read as a stream
    DEVICE,  // a terminal, console, printer, serial line, /dev/zero, NUL...
};

// What names a file whatever path reached it: device and inode, or volume
// serial number and file index.
struct FileId {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileId&) const = default;
};

struct FileInfo {
    Kind kind = Kind::DEVICE;
    FileId id;
};

// An open file, closed when the object goes: it can be moved but not
// copied, so that no path can leak a descriptor or close one twice.
class File {
public:
    File() = default;
    explicit File(int fd) : fd_(fd) {}
    ~File() { (void)close(); }
    File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    File& operator=(File&& other) noexcept {
        if (this != &other) {
            (void)close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool is_open() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }
    // Closes the file if it is open. False when the close reported an error,
    // such as a write that failed late; the file is closed either way.
    bool close();

private:
    int fd_ = -1;
};

// Opens `path` for reading; the result is not open on failure.
File open_read(const char* path);
// Opens `path` for writing, creating it (mode 0666 less the umask) but not
// emptying it, without waiting for a reader of a FIFO.
File open_write(const char* path);
// The kind and identity of the open `file`. False when they cannot be had.
bool identify(const File& file, FileInfo& info);
// Reads up to `size` bytes. Returns how many, 0 at the end, -1 on an error.
long long read(const File& file, void* data, std::size_t size);
// Reads up to `size` bytes at `offset` without moving the place that read
// goes on from. Returns how many, 0 at the end, -1 on an error.
long long read_at(const File& file, std::uint64_t offset, void* data, std::size_t size);
// Writes all `size` bytes. False when any could not be written.
bool write_all(const File& file, const void* data, std::size_t size);
// Cuts or extends the open `file` to `size` bytes.
bool truncate(const File& file, std::uint64_t size);

// The program's arguments, without its name, as UTF-8 text; on Windows the
// console is also set to show UTF-8, so that names print as they are.
std::vector<std::string> start(int argc, char** argv);

}  // namespace zumarok::sys
