#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "sys/sys.h"

namespace zumarok::sys {

// Offsets and inode numbers are 64 bits on every system, the 32-bit ones
// too: a large file, or one on a file system with large inode numbers,
// must open and locate as it does on a 64-bit system.
static_assert(sizeof(off_t) == 8, "build with _FILE_OFFSET_BITS=64");
static_assert(sizeof(std::declval<struct stat>().st_ino) == 8, "build with _FILE_OFFSET_BITS=64");

namespace {

Failure failure;

// Keeps what errno says; returns `result`, so that a failing call can be
// written as return failed(...).
template <class T>
T failed(T result) {
    failure = failure_of_errno(errno);
    return result;
}

int open_retrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

Kind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return Kind::REGULAR;
    if (S_ISDIR(mode)) return Kind::DIRECTORY;
    if (S_ISFIFO(mode) || S_ISSOCK(mode)) return Kind::PIPE;
    return Kind::DEVICE;
}

// The paths to remove when a signal ends the process, as a list that a
// signal handler can walk: entries are added at the head and marked unused,
// never unlinked or freed, and only while interrupts are held back. An
// unused entry is taken again for a path that fits it.
struct Pending {
    char* path;
    std::size_t room;
    volatile sig_atomic_t used;
    Pending* next;
};
Pending* volatile pending = nullptr;
// What the handler prints before the process ends.
const char* volatile interrupt_words = nullptr;
volatile std::size_t interrupt_words_length = 0;

extern "C" void remove_and_end(int signal) {
    for (Pending* p = pending; p != nullptr; p = p->next)
        if (p->used) ::unlink(p->path);
    if (interrupt_words != nullptr) {
        const ssize_t ignored = ::write(2, interrupt_words, interrupt_words_length);
        (void)ignored;
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Every signal whose default ends the process and that can be caught: none
// of them may leave a new file behind.
constexpr int INTERRUPTS[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                              SIGVTALRM, SIGPROF, SIGXCPU, SIGPIPE, SIGXFSZ};

sigset_t interrupt_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : INTERRUPTS) sigaddset(&set, sig);
    return set;
}

// Installs remove_and_end for the interrupts, once. One that the caller
// ignores stays ignored, and one that a program using this code in its own
// process handles itself (a fuzzer's timer, say) stays its own.
void catch_interrupts() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int sig : INTERRUPTS) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = remove_and_end;
        action.sa_mask = interrupt_set();
        ::sigaction(sig, &action, nullptr);
    }
}

// Puts `path` on the list of what an interrupt removes; interrupts are held
// back.
void remember(const std::string& path) {
    for (Pending* p = pending; p != nullptr; p = p->next) {
        if (p->used || p->room <= path.size()) continue;
        std::memcpy(p->path, path.c_str(), path.size() + 1);
        p->used = 1;
        return;
    }
    auto* entry = new Pending{new char[path.size() + 1], path.size() + 1, 1, pending};
    std::memcpy(entry->path, path.c_str(), path.size() + 1);
    pending = entry;
}

// Holds the interrupts back for the life of the object, and gives the
// earlier mask back after it.
class Held {
public:
    Held() {
        const sigset_t set = interrupt_set();
        ::sigprocmask(SIG_BLOCK, &set, &before_);
    }
    ~Held() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    sigset_t before_;
};

sigset_t mask_before_hold;
}  // namespace

Failure last_failure() { return failure; }

bool File::close() {
    if (fd_ < 0) return true;
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0 || failed(false);
}

File open_read(const char* path) {
    const int fd = open_retrying(path, O_RDONLY | O_CLOEXEC);
    return fd >= 0 ? File(fd) : failed(File());
}

File standard_input() {
    const int fd = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    return fd >= 0 ? File(fd) : failed(File());
}

bool identify(const File& file, FileInfo& info) {
    struct stat st {};
    if (::fstat(file.descriptor(), &st) != 0) return failed(false);
    info.kind = kind_of(st.st_mode);
    info.id = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return true;
}

long long read(const File& file, void* data, std::size_t size) {
    ssize_t n;
    do {
        n = ::read(file.descriptor(), data, size);
    } while (n < 0 && errno == EINTR);
    return n >= 0 ? n : failed(n);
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
        if (n < 0) return failed(false);
        if (n == 0) {
            errno = ENOSPC;
            return failed(false);
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool look_up(const char* path, Entry& entry) {
    // Each link in turn, relative to the folder it lies in, as the system
    // would follow it; a chain that never ends is refused as the system
    // refuses it.
    std::string at = path;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) {
            if (errno != ENOENT) return failed(false);
            entry = Entry{at, false, {}, 0, {}};
            // The folder it would be created in tells it from other names.
            const std::size_t slash = at.rfind('/');
            const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : at.substr(0, slash);
            struct stat dir {};
            if (::stat(folder.c_str(), &dir) == 0)
                entry.folder = FileId{static_cast<std::uint64_t>(dir.st_dev), static_cast<std::uint64_t>(dir.st_ino)};
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            entry.resolved = at;
            entry.exists = true;
            entry.info.kind = kind_of(st.st_mode);
            entry.info.id = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
            entry.mode = static_cast<unsigned>(st.st_mode & 07777);
            entry.links = static_cast<unsigned>(st.st_nlink);
            entry.owner = static_cast<unsigned>(st.st_uid);
            entry.group = static_cast<unsigned>(st.st_gid);
            return true;
        }
        if (hops == 40) {
            errno = ELOOP;
            return failed(false);
        }
        char target[PATH_MAX];
        const ssize_t n = ::readlink(at.c_str(), target, sizeof target - 1);
        if (n < 0) return failed(false);
        std::string next(target, static_cast<std::size_t>(n));
        const std::size_t slash = at.rfind('/');
        if (next.front() != '/' && slash != std::string::npos) next = at.substr(0, slash + 1) + next;
        at = next;
    }
}

File open_replaceable(const char* path) {
    // Without O_NONBLOCK a FIFO nobody reads would hang the open.
    const int fd = open_retrying(path, O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    return fd >= 0 ? File(fd) : failed(File());
}

File create_new(const std::string& prefix, std::string& path, unsigned mode) {
    // No interrupt between the file's creation and its entry in the list
    // of what an interrupt removes.
    const Held held;
    catch_interrupts();
    static unsigned counter = 0;
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u ^ static_cast<unsigned>(now.tv_nsec);
    File file;
    for (int attempt = 0; attempt < 100 && !file.is_open(); ++attempt) {
        seed = seed * 1103515245u + 12345u + counter++;
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%06X", seed >> 8 & 0xFFFFFFu);
        path = prefix + suffix;
        const int fd = open_retrying(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd >= 0) {
            file = File(fd);
            remember(path);
        } else if (errno != EEXIST) {
            (void)failed(0);
            break;
        } else if (attempt == 99) {
            (void)failed(0);
        }
    }
    return file;
}

bool set_mode(const File& file, unsigned mode) {
    return ::fchmod(file.descriptor(), static_cast<mode_t>(mode)) == 0 || failed(false);
}

bool set_owner(const File& file, unsigned owner, unsigned group) {
    if (::fchown(file.descriptor(), static_cast<uid_t>(owner), static_cast<gid_t>(group)) == 0) return true;
    // The group alone, where the owner cannot be given.
    (void)::fchown(file.descriptor(), static_cast<uid_t>(-1), static_cast<gid_t>(group));
    struct stat st {};
    return ::fstat(file.descriptor(), &st) == 0 && st.st_uid == static_cast<uid_t>(owner);
}

bool truncate(const File& file) { return ::ftruncate(file.descriptor(), 0) == 0 || failed(false); }

bool replace(const char* from, const char* to) { return ::rename(from, to) == 0 || failed(false); }

bool remove(const char* path) { return ::unlink(path) == 0 || failed(false); }

std::string temp_folder() {
    const char* dir = std::getenv("TMPDIR");
    std::string folder = dir != nullptr && *dir != '\0' ? dir : "/tmp";
    if (folder.back() != '/') folder += '/';
    return folder;
}

void forget_on_interrupt(const std::string& path) {
    const Held held;
    for (Pending* p = pending; p != nullptr; p = p->next)
        if (p->used && path == p->path) p->used = 0;
}

void set_interrupt_words(const std::string& words) {
    const Held held;
    catch_interrupts();
    delete[] interrupt_words;
    char* text = nullptr;
    if (!words.empty()) {
        text = new char[words.size()];
        std::memcpy(text, words.data(), words.size());
    }
    interrupt_words = text;
    interrupt_words_length = words.size();
}

void hold_interrupts() {
    const sigset_t set = interrupt_set();
    ::sigprocmask(SIG_BLOCK, &set, &mask_before_hold);
}

void release_interrupts() { ::sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr); }

bool keep_as(const char* path, const char* second, bool& linked) {
    (void)::unlink(second);
    linked = ::link(path, second) == 0;
    return linked || ::rename(path, second) == 0 || failed(false);
}

FolderLock::~FolderLock() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool FolderLock::take(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return failed(false);
    int result;
    do {
        result = ::flock(fd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(fd);
        return failed(false);
    }
    handle_ = fd;
    return true;
}

namespace {

// The termios speed for `baud`, or B0 for one the system has no name for.
speed_t speed_of(unsigned baud) {
    switch (baud) {
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
#if defined(B460800)
        case 460800:
            return B460800;
#endif
        default:
            return B0;
    }
}

// Waits at most `timeout_ms` for `events` on `fd`: > 0 when they came, 0
// when the time ran out, -1 on an error.
int wait_for(int fd, short events, int timeout_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        struct pollfd poll_fd {};
        poll_fd.fd = fd;
        poll_fd.events = events;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        const int result = ::poll(&poll_fd, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (result >= 0 || errno != EINTR) return result;
    }
}

}  // namespace

bool SerialPort::open(const std::string& port, unsigned baud, bool& dtr_set) {
    close();
    dtr_set = false;
    const speed_t speed = speed_of(baud);
    if (speed == B0) {
        failure = failure_of_errno(EINVAL);
        return false;
    }
    // Non-blocking, so that neither a missing carrier nor a full line can
    // hold the run: every wait below has its own limit.
    const int fd = open_retrying(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return failed(false);
    struct termios settings {};
    if (::tcgetattr(fd, &settings) != 0) {
        failed(false);
        ::close(fd);
        return false;
    }
    ::cfmakeraw(&settings);
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    settings.c_cflag |= CLOCAL | CREAD;
#if defined(CRTSCTS)
    settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (::cfsetispeed(&settings, speed) != 0 || ::cfsetospeed(&settings, speed) != 0 ||
        ::tcsetattr(fd, TCSANOW, &settings) != 0) {
        failed(false);
        ::close(fd);
        return false;
    }
    (void)::tcflush(fd, TCIOFLUSH);
    int bits = TIOCM_DTR;
    // A pseudo-terminal has no modem lines, so nothing to assert.
    dtr_set = ::ioctl(fd, TIOCMBIS, &bits) == 0 || errno == ENOTTY || errno == EINVAL;
    handle_ = fd;
    return true;
}

long long SerialPort::read(void* data, std::size_t size, int timeout_ms) {
    const int fd = static_cast<int>(handle_);
    const int ready = wait_for(fd, POLLIN, timeout_ms);
    if (ready < 0) return failed(-1);
    if (ready == 0) return 0;
    for (;;) {
        const ssize_t got = ::read(fd, data, size);
        if (got > 0) return got;
        if (got == 0) {
            // Readable yet nothing: the other side is gone.
            failure = failure_of_errno(EIO);
            return -1;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        if (errno != EINTR) return failed(-1);
    }
}

bool SerialPort::write(const void* data, std::size_t size, int timeout_ms) {
    const int fd = static_cast<int>(handle_);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t put = ::write(fd, bytes, size);
        if (put > 0) {
            bytes += put;
            size -= static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return failed(false);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || wait_for(fd, POLLOUT, static_cast<int>(left.count())) == 0) {
            failure = failure_of_errno(ETIMEDOUT);
            return false;
        }
    }
    return true;
}

void SerialPort::close() {
    if (handle_ != -1) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

bool is_terminal(std::FILE* stream) { return stream != nullptr && ::isatty(::fileno(stream)) == 1; }

std::vector<std::string> start(int argc, char** argv) {
    // A closed standard output or error, or a limit on the size of files,
    // makes a write fail instead of ending the process: the run then goes
    // on, or tells why it cannot.
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace zumarok::sys
