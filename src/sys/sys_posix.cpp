#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "sys/sys.h"

namespace zumarok::sys {

int open_read(const char* path) {
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int open_write(const char* path) {
    // Without O_NONBLOCK a FIFO nobody reads would hang the open; with it the
    // open fails. The flag is cleared at once so that writes block as usual.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return -1;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool identify(int fd, FileInfo& info) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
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

long long read(int fd, void* data, std::size_t size) {
    ssize_t n;
    do {
        n = ::read(fd, data, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

long long read_at(int fd, std::uint64_t offset, void* data, std::size_t size) {
    ssize_t n;
    do {
        n = ::pread(fd, data, size, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return n;
}

bool write_all(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool truncate(int fd) { return ::ftruncate(fd, 0) == 0; }

bool close(int fd) { return ::close(fd) == 0; }

std::vector<std::string> start(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace zumarok::sys
