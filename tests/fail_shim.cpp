// A library that the tests preload into the program to make one system call
// fail as a failing disk or file system would. Not part of the product.
//
//   ZUMAROK_FAIL_READ=NAME:N   the Nth read of a file whose path holds NAME
//                              fails with EIO
//   ZUMAROK_FAIL_RENAME=NAME   a rename to a path that holds NAME fails with
//                              EIO
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Whether `fd` names a file whose path holds `name`.
bool names(int fd, const std::string& name) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = '\0';
    return std::strstr(path, name.c_str()) != nullptr;
}

}  // namespace

extern "C" ssize_t read(int fd, void* data, size_t size) {
    using Read = ssize_t (*)(int, void*, size_t);
    static const Read real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
    static int reads = 0;
    const char* request = std::getenv("ZUMAROK_FAIL_READ");
    if (request != nullptr && fd > 2) {
        const std::string text = request;
        const std::size_t colon = text.rfind(':');
        if (colon != std::string::npos && names(fd, text.substr(0, colon)) &&
            ++reads == std::atoi(text.c_str() + colon + 1)) {
            errno = EIO;
            return -1;
        }
    }
    return real(fd, data, size);
}

extern "C" int rename(const char* from, const char* to) {
    using Rename = int (*)(const char*, const char*);
    static const Rename real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    const char* name = std::getenv("ZUMAROK_FAIL_RENAME");
    if (name != nullptr && *name != '\0' && std::strstr(to, name) != nullptr &&
        std::strstr(to, ".zumarok-") == nullptr) {
        errno = EIO;
        return -1;
    }
    return real(from, to);
}
