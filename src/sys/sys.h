// The platform layer: the few things the operating system does differently.
// Files are handled by descriptor and always in binary mode (the reader does
// its own text mode), paths and arguments are UTF-8 text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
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

// Why the last call of this layer that failed, failed: one cause for the
// same fault on every system, and the system's own words.
enum class Cause {
    NONE,
    NO_SUCH_FILE,
    PERMISSION_DENIED,
    IS_DIRECTORY,
    IS_DEVICE,
    READ_ONLY_FILE_SYSTEM,
    NO_SPACE,
    NAME_TOO_LONG,
    FILE_TOO_LARGE,
    TIMED_OUT,
    NOT_A_SERIAL_PORT,
    OTHER,
};
struct Failure {
    Cause cause = Cause::NONE;
    std::string text;
};
Failure last_failure();
// The failure that a C library error number names.
Failure failure_of_errno(int code);
// The failure as a run tells it: fixed words for the causes every system
// has, the system's own words in upper case for any other; empty for none.
std::string describe(const Failure& failure);

// Opens `path` for reading; the result is not open on failure.
File open_read(const char* path);
// The standard input, as a file of its own.
File standard_input();
// The kind and identity of the open `file`. False when they cannot be had.
bool identify(const File& file, FileInfo& info);
// Reads up to `size` bytes. Returns how many, 0 at the end, -1 on an error
// (last_failure says which).
long long read(const File& file, void* data, std::size_t size);
// Reads up to `size` bytes at `offset` without moving the place that read
// goes on from. Returns how many, 0 at the end, -1 on an error.
long long read_at(const File& file, std::uint64_t offset, void* data, std::size_t size);
// Writes all `size` bytes. False when any could not be written.
bool write_all(const File& file, const void* data, std::size_t size);

// What is at `path`, following symbolic links to the file they end at:
// `resolved` names that file (where a new one would be created, for a link
// that leads nowhere yet), `exists` whether there is one, and then its kind,
// identity and permission bits.
struct Entry {
    std::string resolved;
    bool exists = false;
    FileInfo info;
    unsigned mode = 0;
    // What names the folder that holds `resolved`, to tell two names of a
    // file that does not exist yet apart.
    FileId folder;
    // How many names the file has, and its owner and group, where files
    // have them.
    unsigned links = 1;
    unsigned owner = 0;
    unsigned group = 0;
};
// False when the path cannot be looked at, for another reason than that
// nothing is there.
bool look_up(const char* path, Entry& entry);
// Opens the existing file at `path` for writing, changing nothing in it:
// the test that it can be replaced. Fails where it cannot be written, and
// on Windows where another program holds it open without letting it be
// replaced.
File open_replaceable(const char* path);
// Creates a new file named `prefix` and a few characters that make it
// unique, for writing, with the permission bits `mode` less the umask
// (0666 gives the usual ones); `path` gets its name. Should an interrupt (Ctrl-C, a closed
// terminal, a request to end) stop the process, the file is removed, until
// forget_on_interrupt(path).
File create_new(const std::string& prefix, std::string& path, unsigned mode = 0666);
// Gives the open `file` the permission bits `mode`, where files have them.
bool set_mode(const File& file, unsigned mode);
// Gives the open `file` the owner and group, as far as the process may:
// true where it has the owner asked for (or files have none), whatever
// became of the group.
bool set_owner(const File& file, unsigned owner, unsigned group);
// Cuts the open `file` to no bytes.
bool truncate(const File& file);
// Renames the file `from` to `to`, replacing in one step the file there.
bool replace(const char* from, const char* to);
bool remove(const char* path);
// The folder for temporary files, with the separator that ends it.
std::string temp_folder();
// Takes `path`, made by create_new, off the list of what an interrupt
// removes.
void forget_on_interrupt(const std::string& path);
// What an interrupt prints on standard error before the process ends, from
// now on; empty for nothing.
void set_interrupt_words(const std::string& words);
// Holds interrupts back until release_interrupts: one that comes in
// between is handled then. The two pair up and do not nest.
void hold_interrupts();
void release_interrupts();

// Gives the file at `path` the second name `second` as well, where the file
// system has hard links (`linked`); elsewhere moves it there. Either way
// the file is found at `second` afterwards.
bool keep_as(const char* path, const char* second, bool& linked);

// An advisory lock that runs of the program take on a folder while they
// replace several files in it, so that two runs cannot mix their files. It
// is held until the object goes.
class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    // Waits for the lock on the folder that holds `path`. False where it
    // cannot be had; the run then goes on without it.
    bool take(const std::string& path);

private:
    std::intptr_t handle_ = -1;
};

// A serial line: raw 8 data bits, no parity, one stop bit, no flow
// control, no translation of CR or LF, no echo. Closed when the object goes.
class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort() { close(); }
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens `port` (/dev/ttyUSB0; COM3, or \\.\COM10 on Windows) at `baud`
    // and drops whatever it held. `dtr_set` says whether DTR could be
    // asserted; a line without modem control (a pseudo-terminal) has none
    // to assert and counts as set. False, with last_failure(), when the
    // port cannot be had.
    bool open(const std::string& port, unsigned baud, bool& dtr_set);
    // Reads at most `size` bytes of what has come, waiting at most
    // `timeout_ms` for the first. Returns how many, 0 when none came in
    // time, -1 on an error (the device went away).
    long long read(void* data, std::size_t size, int timeout_ms);
    // Writes all `size` bytes, giving up after `timeout_ms` (then
    // Cause::TIMED_OUT). False when not all were written.
    bool write(const void* data, std::size_t size, int timeout_ms);
    void close();
    bool is_open() const { return handle_ != -1; }

private:
    std::intptr_t handle_ = -1;
};

// Whether `stream` is a terminal (a console on Windows) that a line can be
// rewritten on.
bool is_terminal(std::FILE* stream);

// The program's arguments, without its name, as UTF-8 text; on Windows the
// console is also set to show UTF-8, so that names print as they are.
std::vector<std::string> start(int argc, char** argv);

}  // namespace zumarok::sys
