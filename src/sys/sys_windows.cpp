#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <utility>

#include "sys/sys.h"

namespace zumarok::sys {

namespace {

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

}  // namespace

bool File::close() {
    if (fd_ < 0) return true;
    const int fd = std::exchange(fd_, -1);
    return _close(fd) == 0;
}

File open_read(const char* path) {
    int fd = -1;
    // Shared for reading and writing, so that a file another program holds
    // open can still be read.
    if (_wsopen_s(&fd, widen(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, 0) != 0) return File();
    return File(fd);
}

File open_write(const char* path) {
    int fd = -1;
    // A file held open without sharing by another program fails here.
    if (_wsopen_s(&fd, widen(path).c_str(), _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT, _SH_DENYNO,
                  _S_IREAD | _S_IWRITE) != 0)
        return File();
    return File(fd);
}

bool identify(const File& file, FileInfo& info) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.descriptor()));
    if (handle == INVALID_HANDLE_VALUE) return false;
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
    if (!GetFileInformationByHandle(handle, &details)) return false;
    info.kind = (details.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::DIRECTORY : Kind::REGULAR;
    info.id = FileId{details.dwVolumeSerialNumber,
                     (std::uint64_t{details.nFileIndexHigh} << 32) | std::uint64_t{details.nFileIndexLow}};
    return true;
}

long long read(const File& file, void* data, std::size_t size) {
    return _read(file.descriptor(), data, static_cast<unsigned>(size < INT_MAX ? size : INT_MAX));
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
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool truncate(const File& file, std::uint64_t size) {
    return _chsize_s(file.descriptor(), static_cast<__int64>(size)) == 0;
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
