// Test helpers that differ by system: Windows.
#include <windows.h>

#include <cstdlib>

#include "support.h"

namespace zumarok::test {

const char* const NOT_RUN_HERE =
    "POSIX only, not run here: hostile inputs on the real binary (fork, exec, kill, /usr/bin/time, FIFOs, /proc), "
    "device outputs and inputs (/dev/full, /dev/zero, /dev/null, /dev/tty), the reader on a pipe (pipe, "
    "/proc/self/fd), "
    "the replacement of images through links, with their permission bits and on an interrupt, and pipes and "
    "FIFOs into the real program (symlink, chmod, kill, mkfifo, sh), the objcopy oracles (banks and lanes of chips "
    "too), the CRCs against Python, runs that are stopped, limited "
    "or made to fail on the real binary (sh, ulimit, LD_PRELOAD, fork), and the fuzz regressions "
    "(open_memstream).";

namespace {
std::wstring widen(const std::string& text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), n);
    wide.resize(wide.size() - 1);
    return wide;
}
// zumarok.exe, built beside the folder of this test program.
std::string program_path() {
    wchar_t path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, path, sizeof path / sizeof path[0]);
    std::wstring self(path, n);
    self.resize(self.find_last_of(L"\\/"));
    self.resize(self.find_last_of(L"\\/") + 1);
    self += L"zumarok.exe";
    const int size = WideCharToMultiByte(CP_UTF8, 0, self.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, self.c_str(), -1, utf8.data(), size, nullptr, nullptr);
    utf8.resize(utf8.size() - 1);
    return utf8;
}

}  // namespace

ProgramRun run_program(const TempDir& dir, const std::vector<std::string>& args, bool merged) {
    // cmd.exe's syntax; the wide form carries names beyond the ANSI code page.
    std::string command = "cd /d \"" + dir.path() + "\" && \"" + program_path() + "\"";
    for (const std::string& arg : args) command += " \"" + arg + "\"";
    command += merged ? " > out 2>&1" : " > out 2> err";
    const int status = _wsystem(widen("\"" + command + "\"").c_str());
    ProgramRun run{status, "", ""};
    if (dir.exists("out")) run.out = dir.read("out");
    if (dir.exists("err")) run.err = dir.read("err");
    return run;
}

// The simulators are Linux programs on a pseudo-terminal; a Windows build
// reaches them through Wine's COM ports, from a script on the Linux side.
Simulator::Simulator(const TempDir&, const std::vector<std::string>&) {}
Simulator::~Simulator() = default;
std::string Simulator::settled(const std::string&) const { return std::string(); }
std::string Simulator::log() const { return std::string(); }

std::string native_lines(const std::string& text) {
    std::string crlf;
    for (char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    return crlf;
}

}  // namespace zumarok::test
