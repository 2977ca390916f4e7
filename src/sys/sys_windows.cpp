#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cwctype>
#include <string>
#include <utility>
#include <vector>

#include "sys/sys.h"

namespace zumarok::sys {

namespace {

Failure failure;

// UTF-8 to the UTF-16 that the wide-character calls take; a text that is not
// valid UTF-8 is taken byte for byte in the ANSI code page instead.
std::wstring widen(const char* text) {
    for (UINT page : {UINT{CP_UTF8}, UINT{CP_ACP}}) {
        const DWORD flags = page == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        const int n = MultiByteToWideChar(page, flags, text, -1, nullptr, 0);
        if (n <= 0) continue;
        std::wstring wide(static_cast<std::size_t>(n), L'\0');
        MultiByteToWideChar(page, flags, text, -1, wide.data(), n);
        wide.resize(static_cast<std::size_t>(n - 1));
        return wide;
    }
    return std::wstring();
}

std::string narrow(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), n, nullptr, nullptr);
    utf8.resize(static_cast<std::size_t>(n - 1));
    return utf8;
}

// Keeps what GetLastError says; returns `result`.
template <class T>
T failed_win32(T result) {
    const DWORD code = GetLastError();
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
            failure.cause = Cause::NO_SUCH_FILE;
            break;
        case ERROR_ACCESS_DENIED:
            failure.cause = Cause::PERMISSION_DENIED;
            break;
        case ERROR_DIRECTORY:
            failure.cause = Cause::IS_DIRECTORY;
            break;
        case ERROR_WRITE_PROTECT:
            failure.cause = Cause::READ_ONLY_FILE_SYSTEM;
            break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            failure.cause = Cause::NO_SPACE;
            break;
        case ERROR_FILENAME_EXCED_RANGE:
            failure.cause = Cause::NAME_TOO_LONG;
            break;
        case ERROR_FILE_TOO_LARGE:
            failure.cause = Cause::FILE_TOO_LARGE;
            break;
        default:
            failure.cause = Cause::OTHER;
            break;
    }
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    failure.text = text != nullptr ? narrow(text) : "ERROR " + std::to_string(code);
    LocalFree(text);
    return result;
}

// Keeps what the C runtime's `code` says; returns `result`.
template <class T>
T failed_crt(int code, T result) {
    failure = failure_of_errno(code);
    return result;
}

bool is_directory(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A handle of ours as a C runtime descriptor.
File adopt(HANDLE handle, int flags) {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
    if (fd < 0) {
        CloseHandle(handle);
        return failed_crt(EMFILE, File());
    }
    return File(fd);
}

// The paths to remove when Ctrl-C or a closed console ends the process,
// and what to print then. The handler runs on a thread of its own, so the
// lock guards them; holding it holds an interrupt back.
std::vector<std::wstring> interrupt_paths;
std::string interrupt_words;
CRITICAL_SECTION interrupt_lock;
bool interrupt_ready = false;

BOOL WINAPI remove_and_end(DWORD) {
    EnterCriticalSection(&interrupt_lock);
    for (const std::wstring& path : interrupt_paths) DeleteFileW(path.c_str());
    if (!interrupt_words.empty()) {
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), interrupt_words.data(), static_cast<DWORD>(interrupt_words.size()),
                  &written, nullptr);
    }
    LeaveCriticalSection(&interrupt_lock);
    return FALSE;  // the default handler then ends the process
}

// Installs remove_and_end, once.
void catch_interrupts() {
    if (interrupt_ready) return;
    interrupt_ready = true;
    InitializeCriticalSection(&interrupt_lock);
    SetConsoleCtrlHandler(remove_and_end, TRUE);
}

// Puts `path` on the list of what an interrupt removes; the lock is held.
void remember(const std::string& path) { interrupt_paths.push_back(widen(path.c_str())); }

// The folder that holds `path`, as the system names it.
std::wstring folder_of(const std::wstring& path) {
    wchar_t full[MAX_PATH];
    wchar_t* name = nullptr;
    const DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, full, &name);
    if (n == 0 || n >= MAX_PATH || name == nullptr) return L".";
    return std::wstring(full, static_cast<std::size_t>(name - full));
}

}  // namespace

Failure last_failure() { return failure; }

bool File::close() {
    if (fd_ < 0) return true;
    const int fd = std::exchange(fd_, -1);
    return _close(fd) == 0 || failed_crt(errno, false);
}

File open_read(const char* path) {
    const std::wstring wide = widen(path);
    int fd = -1;
    // Shared for reading and writing, so that a file another program holds
    // open can still be read.
    const errno_t code = _wsopen_s(&fd, wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, 0);
    if (code == 0) return File(fd);
    if (is_directory(wide)) return failed_crt(EISDIR, File());
    // A device name that cannot be opened for reading (CON without a
    // console) is still a device: its full path is \\.\NAME.
    wchar_t full[MAX_PATH];
    const DWORD n = GetFullPathNameW(wide.c_str(), MAX_PATH, full, nullptr);
    if (n > 4 && n < MAX_PATH && std::wstring(full, 4) == L"\\\\.\\") return failed_crt(ENODEV, File());
    return failed_crt(code, File());
}

File standard_input() {
    const int fd = _dup(0);
    if (fd < 0) return failed_crt(errno, File());
    _setmode(fd, _O_BINARY);
    return File(fd);
}

bool identify(const File& file, FileInfo& info) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.descriptor()));
    if (handle == INVALID_HANDLE_VALUE) {
        // No file behind the descriptor: a console, as Wine opens CON.
        info.kind = Kind::DEVICE;
        info.id = FileId{};
        return true;
    }
    switch (GetFileType(handle)) {
        case FILE_TYPE_DISK:
            break;
        case FILE_TYPE_PIPE:
            info.kind = Kind::PIPE;
            info.id = FileId{};
            return true;
        default:
            info.kind = Kind::DEVICE;
            info.id = FileId{};
            return true;
    }
    // _fstat gives 0 for device and inode here; the volume serial number and
    // the file index name the file whatever spelling or link reached it.
    BY_HANDLE_FILE_INFORMATION details{};
    if (!GetFileInformationByHandle(handle, &details)) return failed_win32(false);
    info.kind = (details.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::DIRECTORY : Kind::REGULAR;
    info.id = FileId{details.dwVolumeSerialNumber,
                     (std::uint64_t{details.nFileIndexHigh} << 32) | std::uint64_t{details.nFileIndexLow}};
    return true;
}

long long read(const File& file, void* data, std::size_t size) {
    const int n = _read(file.descriptor(), data, static_cast<unsigned>(size < INT_MAX ? size : INT_MAX));
    if (n >= 0) return n;
    // A pipe whose writer has gone ends there; it is no fault.
    const DWORD code = GetLastError();
    if (code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED || code == ERROR_NO_DATA) return 0;
    return failed_crt(errno, -1);
}

long long read_at(const File& file, std::uint64_t offset, void* data, std::size_t size) {
    const int fd = file.descriptor();
    const __int64 here = _lseeki64(fd, 0, SEEK_CUR);
    if (here < 0 || _lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) return -1;
    const long long n = read(file, data, size);
    if (_lseeki64(fd, here, SEEK_SET) < 0) return -1;
    return n;
}

bool write_all(const File& file, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const unsigned chunk = static_cast<unsigned>(size < (1u << 30) ? size : (1u << 30));
        const int n = _write(file.descriptor(), bytes, chunk);
        if (n < 0) return failed_crt(errno, false);
        if (n == 0) return failed_crt(ENOSPC, false);
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool look_up(const char* path, Entry& entry) {
    // The file itself, or a device such as NUL, opened only to be looked at.
    const std::wstring wide = widen(path);
    entry = Entry{path, false, {}, 0, {}};
    const HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND) return failed_win32(false);
        // The folder it would be created in tells it from other names.
        const HANDLE folder = CreateFileW(folder_of(wide).c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (folder != INVALID_HANDLE_VALUE) {
            File opened = adopt(folder, _O_RDONLY);
            FileInfo info;
            if (opened.is_open() && identify(opened, info)) entry.folder = info.id;
        }
        return true;
    }
    File file = adopt(handle, _O_RDONLY);
    if (!file.is_open() || !identify(file, entry.info)) return false;
    entry.exists = true;
    const auto opened = reinterpret_cast<HANDLE>(_get_osfhandle(file.descriptor()));
    BY_HANDLE_FILE_INFORMATION details{};
    if (GetFileInformationByHandle(opened, &details)) entry.links = static_cast<unsigned>(details.nNumberOfLinks);
    // A symbolic link is followed to the file it ends at, which is then
    // replaced; the link stays. The system names the file that the handle
    // reached, through every link.
    std::wstring resolved(32768, L'\0');
    const DWORD n = GetFinalPathNameByHandleW(opened, resolved.data(), static_cast<DWORD>(resolved.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n > 0 && n < resolved.size()) {
        resolved.resize(n);
        // The long-path prefixes that the call puts before a drive or a
        // share.
        if (resolved.rfind(L"\\\\?\\UNC\\", 0) == 0) {
            resolved.replace(0, 8, L"\\\\");
        } else if (resolved.rfind(L"\\\\?\\", 0) == 0) {
            resolved.erase(0, 4);
        }
        // The name as given where it is the file itself, so that the
        // messages and the new file beside it look as they always did.
        wchar_t full[MAX_PATH];
        const DWORD m = GetFullPathNameW(wide.c_str(), MAX_PATH, full, nullptr);
        if (m == 0 || m >= MAX_PATH || CompareStringOrdinal(full, static_cast<int>(m), resolved.c_str(),
                                                            static_cast<int>(resolved.size()), TRUE) != CSTR_EQUAL)
            entry.resolved = narrow(resolved.c_str());
    }
    return true;
}

File open_replaceable(const char* path) {
    // Asking for deletion too fails where another program holds the file
    // open without sharing that: the rename over it would fail at the end.
    const std::wstring wide = widen(path);
    const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE | DELETE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_ACCESS_DENIED && is_directory(wide)) {
            SetLastError(ERROR_DIRECTORY);
        }
        return failed_win32(File());
    }
    return adopt(handle, _O_WRONLY | _O_BINARY);
}

File create_new(const std::string& prefix, std::string& path, unsigned) {
    // No interrupt between the file's creation and its entry in the list
    // of what an interrupt removes.
    catch_interrupts();
    EnterCriticalSection(&interrupt_lock);
    static unsigned counter = 0;
    unsigned seed = GetCurrentProcessId() * 2654435761u ^ GetTickCount();
    File file;
    for (int attempt = 0; attempt < 100 && !file.is_open(); ++attempt) {
        seed = seed * 1103515245u + 12345u + counter++;
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%06X", seed >> 8 & 0xFFFFFFu);
        path = prefix + suffix;
        // Shared for deletion, so that an interrupt can remove it while it
        // is open.
        const HANDLE handle =
            CreateFileW(widen(path.c_str()).c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            file = adopt(handle, _O_RDWR | _O_BINARY);
            if (file.is_open()) remember(path);
        } else if (GetLastError() != ERROR_FILE_EXISTS || attempt == 99) {
            (void)failed_win32(0);
            break;
        }
    }
    LeaveCriticalSection(&interrupt_lock);
    return file;
}

bool set_mode(const File&, unsigned) { return true; }

bool set_owner(const File&, unsigned, unsigned) { return true; }

bool truncate(const File& file) {
    const errno_t code = _chsize_s(file.descriptor(), 0);
    return code == 0 || failed_crt(code, false);
}

bool replace(const char* from, const char* to) {
    return MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ||
           failed_win32(false);
}

bool remove(const char* path) { return DeleteFileW(widen(path).c_str()) || failed_win32(false); }

std::string temp_folder() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
    if (n == 0 || n > MAX_PATH) return ".\\";
    return narrow(folder);
}

void forget_on_interrupt(const std::string& path) {
    if (!interrupt_ready) return;
    EnterCriticalSection(&interrupt_lock);
    const std::wstring wide = widen(path.c_str());
    for (std::size_t i = 0; i < interrupt_paths.size(); ++i) {
        if (interrupt_paths[i] != wide) continue;
        interrupt_paths.erase(interrupt_paths.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    LeaveCriticalSection(&interrupt_lock);
}

void set_interrupt_words(const std::string& words) {
    catch_interrupts();
    EnterCriticalSection(&interrupt_lock);
    interrupt_words = words;
    LeaveCriticalSection(&interrupt_lock);
}

void hold_interrupts() {
    catch_interrupts();
    EnterCriticalSection(&interrupt_lock);
}

void release_interrupts() { LeaveCriticalSection(&interrupt_lock); }

bool keep_as(const char* path, const char* second, bool& linked) {
    const std::wstring from = widen(path);
    const std::wstring to = widen(second);
    DeleteFileW(to.c_str());
    linked = CreateHardLinkW(to.c_str(), from.c_str(), nullptr) != 0;
    return linked || MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) || failed_win32(false);
}

FolderLock::~FolderLock() {
    if (handle_ == -1) return;
    const auto mutex = reinterpret_cast<HANDLE>(handle_);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

bool FolderLock::take(const std::string& path) {
    // A mutex named after the folder, as every run spells it: its full
    // path in lower case, with the separators the mutex's name cannot hold
    // turned into others.
    std::wstring name = L"Local\\zumarok-lock-" + folder_of(widen(path.c_str()));
    for (std::size_t i = 19; i < name.size(); ++i) {
        if (name[i] == L'\\') name[i] = L'/';
        name[i] = static_cast<wchar_t>(towlower(name[i]));
    }
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) return failed_win32(false);
    const DWORD waited = WaitForSingleObject(mutex, INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return failed_win32(false);
    }
    handle_ = reinterpret_cast<std::intptr_t>(mutex);
    return true;
}

namespace {

// The name CreateFile opens a port by: COM1 to COM9 open as they are named,
// COM10 and above only as \\.\COM10, so every COMn is given that form.
std::wstring port_path(const std::string& port) {
    const bool bare = port.size() > 3 && (port[0] == 'C' || port[0] == 'c') && (port[1] == 'O' || port[1] == 'o') &&
                      (port[2] == 'M' || port[2] == 'm') &&
                      port.find_first_not_of("0123456789", 3) == std::string::npos;
    return widen(((bare ? "\\\\.\\" : "") + port).c_str());
}

// Reads return at once with what has come, if anything; writes wait at
// most `write_ms` for all of their bytes.
bool set_timeouts(HANDLE handle, DWORD write_ms) {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = write_ms;
    return SetCommTimeouts(handle, &timeouts) != 0;
}

}  // namespace

bool SerialPort::open(const std::string& port, unsigned baud, bool& dtr_set) {
    close();
    dtr_set = false;
    const HANDLE handle =
        CreateFileW(port_path(port).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return failed_win32(false);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (GetCommState(handle, &dcb) == 0) {
        failed_win32(false);
        if (GetLastError() == ERROR_INVALID_FUNCTION || GetLastError() == ERROR_INVALID_HANDLE)
            failure.cause = Cause::NOT_A_SERIAL_PORT;
        CloseHandle(handle);
        return false;
    }
    dcb.BaudRate = baud;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
    if (SetCommState(handle, &dcb) == 0 || !set_timeouts(handle, 0)) {
        failed_win32(false);
        CloseHandle(handle);
        return false;
    }
    (void)PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
    dtr_set = EscapeCommFunction(handle, SETDTR) != 0;
    handle_ = reinterpret_cast<std::intptr_t>(handle);
    return true;
}

long long SerialPort::read(void* data, std::size_t size, int timeout_ms) {
    const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
    // A read returns at once; the wait is taken a millisecond at a time,
    // which every system's serial driver does alike (a read that waits for
    // its first byte is not one of them).
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms < 0 ? 0 : timeout_ms);
    const DWORD asked = size > 65536 ? 65536 : static_cast<DWORD>(size);
    for (;;) {
        DWORD got = 0;
        if (ReadFile(handle, data, asked, &got, nullptr) == 0) return failed_win32(-1);
        if (got > 0 || GetTickCount64() >= until) return static_cast<long long>(got);
        Sleep(1);
    }
}

bool SerialPort::write(const void* data, std::size_t size, int timeout_ms) {
    const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms);
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ULONGLONG now = GetTickCount64();
        if (now >= until) {
            failure.cause = Cause::TIMED_OUT;
            failure.text.clear();
            return false;
        }
        if (!set_timeouts(handle, static_cast<DWORD>(until - now))) return failed_win32(false);
        DWORD put = 0;
        const DWORD asked = size > 65536 ? 65536 : static_cast<DWORD>(size);
        if (WriteFile(handle, bytes, asked, &put, nullptr) == 0) return failed_win32(false);
        bytes += put;
        size -= put;
    }
    return true;
}

void SerialPort::close() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

bool is_terminal(std::FILE* stream) {
    if (stream == nullptr) return false;
    const intptr_t os_handle = _get_osfhandle(_fileno(stream));
    DWORD mode = 0;
    // A console has a mode; NUL and files, which _isatty may also call
    // character devices, have none.
    return os_handle != -1 && GetConsoleMode(reinterpret_cast<HANDLE>(os_handle), &mode) != 0;
}

std::vector<std::string> start(int, char**) {
    SetConsoleOutputCP(CP_UTF8);
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 1; argv != nullptr && i < argc; ++i) args.push_back(narrow(argv[i]));
    LocalFree(argv);
    return args;
}

}  // namespace zumarok::sys
