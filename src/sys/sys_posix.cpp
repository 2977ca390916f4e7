#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <type_traits>

#include "sys/sys.h"

namespace zumarok::sys {

// Offsets and inode numbers are 64 bits on every system, the 32-bit ones
// too: a large file, or one on a file system with large inode numbers,
// must open and locate as it does on a 64-bit system.
static_assert(sizeof(off_t) == 8, "build with _FILE_OFFSET_BITS=64");
static_assert(sizeof(std::declval<struct stat>().st_ino) == 8, "build with _FILE_OFFSET_BITS=64");

bool File::close() {
    if (fd_ < 0) return true;
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0;
}

File open_read(const char* path) {
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return File(fd);
}

File open_write(const char* path) {
    // Without O_NONBLOCK a FIFO nobody reads would hang the open; with it the
    // open fails. The flag is cleared at once so that writes block as usual.
    int fd;
    do {
        fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    File file(fd);
    if (!file.is_open()) return file;
    const int flags = ::fcntl(file.descriptor(), F_GETFL);
    if (flags < 0 || ::fcntl(file.descriptor(), F_SETFL, flags & ~O_NONBLOCK) != 0) return File();
    return file;
}

bool identify(const File& file, FileInfo& info) {
    struct stat st {};
    if (::fstat(file.descriptor(), &st) != 0) return false;
    if (S_ISREG(st.st_mode)) {
        info.kind = Kind::REGULAR;
    } else if (S_ISDIR(st.st_mode)) {
        info.kind = Kind::DIRECTORY;
    } else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
        info.kind = Kind::PIPE;
    } else {
        info.kind = Kind::DEVICE;
    }
    info.id = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return true;
}

long long read(const File& file, void* data, std::size_t size) {
    ssize_t n;
    do {
        n = ::read(file.descriptor(), data, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

long long read_at(const File& file, std::uint64_t offset, void* data, std::size_t size) {
    ssize_t n;
    do {
        n = ::pread(file.descriptor(), data, size, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return n;
}

bool write_all(const File& file, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(file.descriptor(), bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool truncate(const File& file, std::uint64_t size) {
    return ::ftruncate(file.descriptor(), static_cast<off_t>(size)) == 0;
}

std::vector<std::string> start(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace zumarok::sys
