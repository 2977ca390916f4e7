// What differs on Windows: file names that ignore case and have several
// spellings, device names, files other programs hold open, and the binary
// mode of every file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "input/reader.h"
#include "output/output.h"
#include "support.h"
#include "sys/sys.h"

namespace zumarok {
namespace {

using test::record;
using test::RunOutput;
using test::TempDir;

using test::BANNER;
// One record holding the byte 0x42, then the end record. The tests that look into a built image
// expect 0x42 as its first byte.
const std::string HEX = record(0, 0, {0x42}) + ":00000001FF\n";

std::wstring wide(const std::string& utf8) { return test::path_of(utf8).wstring(); }

// `dir` as Wine's drive Z: spells it, where the system is Wine; else empty.
std::string wine_z_spelling(const TempDir& dir) {
    using Convert = char*(__cdecl*)(const wchar_t*);
    // Wine's kernel32 exports this function and Windows' own does not, so a null pointer here
    // tells the two systems apart. The cast by way of void* avoids a direct conversion between
    // unrelated function pointer types.
    const auto convert = reinterpret_cast<Convert>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (convert == nullptr) return "";
    char* unix_path = convert(wide(dir.path()).c_str());
    if (unix_path == nullptr) return "";
    std::string z = std::string("Z:") + unix_path;
    // The returned buffer comes from the process heap and is the caller's to free; z already has
    // its own copy of the text.
    HeapFree(GetProcessHeap(), 0, unix_path);
    // A Unix path starts with a slash, so /tmp/x becomes Z:\tmp\x, an absolute path on that drive.
    for (char& c : z)
        if (c == '/') c = '\\';
    return z;
}

TEST(Windows, TheInputIsKnownUnderEverySpelling) {
    TempDir dir;
    dir.write("PROG.BIN", HEX);
    const std::string full = dir.path();
    std::vector<std::string> spellings = {"PROG.BIN", ".\\PROG.BIN", full + "\\PROG.BIN",
                                          "\\\\?\\" + full + "\\PROG.BIN"};
    const std::string z = wine_z_spelling(dir);
    if (!z.empty()) spellings.push_back(z + "\\PROG.BIN");
    for (const std::string& input : spellings) {
        SCOPED_TRACE(input);
        const RunOutput got = test::run_in(dir, {input, "0", "0", "1"});
        EXPECT_EQ(got.status, 1);
        EXPECT_NE(got.err.find("IT IS THE INPUT FILE: " + input + "\n"), std::string::npos) << got.err;
        // The file must survive each refusal, also because the next spelling reads the same one.
        EXPECT_EQ(dir.read("PROG.BIN"), HEX);
    }
}

TEST(Windows, DevicesAreNeverOpenedAsFiles) {
    TempDir dir;
    dir.write("PROG.HEX", HEX);
    test::Capture capture;
    InputStream in;
    in.report_to(capture.diagnostics());
    ASSERT_TRUE(in.open(dir.file("PROG.HEX").c_str(), Mode::TEXT));
    for (const char* device : {"CON", "NUL", "nul.bin", "CON.bin", "AUX", "COM1.bin", "LPT1"}) {
        SCOPED_TRACE(device);
        Target target;
        // The device name is passed without the folder, and in.id() gives the identity of an input
        // that is really open, so a refusal has to come from the device name itself.
        const TargetStatus status = open_target(device, in.id(), {}, target);
        EXPECT_NE(status, TargetStatus::OPENED);
        // rfind with position 0 is a prefix test: NUL and nul.bin must give NOT_A_FILE exactly,
        // while for the other names any status but OPENED passes.
        if (std::string(device).rfind("NUL", 0) == 0 || std::string(device).rfind("nul", 0) == 0) {
            EXPECT_EQ(status, TargetStatus::NOT_A_FILE);
        }
    }
    // As the hex file: refused, not read (a console would wait on the keyboard).
    for (const char* device : {"NUL", "NUL.HEX", "CON"}) {
        SCOPED_TRACE(device);
        const RunOutput got = test::run_in(dir, {device, "0", "0", "1"});
        EXPECT_EQ(got.status, 1);
        // The whole error text is compared, so any further message would fail the test.
        EXPECT_EQ(got.err, std::string("CAN'T OPEN INPUT FILE: ") + device + "\nIT IS A DEVICE, NOT A FILE\n");
    }
}

TEST(Windows, AnOutputHeldOpenByAnotherProgramFailsCleanly) {
    TempDir dir;
    dir.write("PROG.HEX", HEX);
    dir.write("PROG.bin", "the emulator's image");
    int held = -1;
    // _SH_DENYRW refuses both reading and writing to every later open while this descriptor lives.
    ASSERT_EQ(
        _wsopen_s(&held, wide(dir.file("PROG.bin")).c_str(), _O_RDWR | _O_BINARY, _SH_DENYRW, _S_IREAD | _S_IWRITE), 0);
    const RunOutput got = test::run_in(dir, {"PROG.HEX", "0", "0", "1"});
    // Closed before the checks, because the sharing mode would also keep dir.read from opening
    // PROG.bin.
    _close(held);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, BANNER + "\n\n");
    // The system's words for why follow.
    const std::string refused = "CAN'T OPEN TARGET FILE: PROG.bin\n";
    EXPECT_EQ(got.err.substr(0, refused.size()), refused);
    // More than one character must follow the first line, so a lone newline does not count as a
    // reason.
    EXPECT_GT(got.err.size(), refused.size() + 1);
    EXPECT_EQ(dir.read("PROG.bin"), "the emulator's image");
    EXPECT_EQ(dir.read("PROG.HEX"), HEX);
}

TEST(Windows, AHexFileThatAnotherProgramHoldsOpenIsRead) {
    // The assembler or an editor holds it open for writing and lets others
    // read it.
    TempDir dir;
    dir.write("PROG.HEX", HEX);
    int held = -1;
    // The descriptor has write access, so the run can open the file only if its own open shares
    // writing; one that shares only reading would fail. The last argument is a permission for new
    // files and has no effect without _O_CREAT.
    ASSERT_EQ(_wsopen_s(&held, wide(dir.file("PROG.HEX")).c_str(), _O_RDWR | _O_BINARY, _SH_DENYWR, 0), 0);
    const RunOutput got = test::run_in(dir, {"PROG.HEX", "0", "0", "1"});
    _close(held);
    EXPECT_EQ(got.status, 0) << got.err;
}

TEST(Windows, AnOutputHeldOpenWithoutLettingItBeReplacedIsRefused) {
    // Most programs share reading and writing but not deletion, which the
    // rename over the old image needs: refused before the build.
    TempDir dir;
    dir.write("PROG.HEX", HEX);
    dir.write("PROG.bin", "the emulator's image");
    const HANDLE held = CreateFileW(wide(dir.file("PROG.bin")).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const RunOutput got = test::run_in(dir, {"PROG.HEX", "0", "0", "1"});
    CloseHandle(held);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, BANNER + "\n\n");
    EXPECT_EQ(got.err.rfind("CAN'T OPEN TARGET FILE: PROG.bin\n", 0), 0u) << got.err;
    EXPECT_EQ(dir.read("PROG.bin"), "the emulator's image");
}

TEST(Windows, ANewImageCanBeReplacedByTheNextRun) {
    TempDir dir;
    dir.write("PROG.HEX", HEX);
    // The first run creates PROG.bin and the second replaces it. A read-only attribute left on the
    // image would stand in the way of that.
    for (int run = 0; run < 2; ++run) {
        const RunOutput got = test::run_in(dir, {"PROG.HEX", "0", "0", "1"});
        EXPECT_EQ(got.status, 0) << got.err;
        const DWORD attributes = GetFileAttributesW(wide(dir.file("PROG.bin")).c_str());
        // INVALID_FILE_ATTRIBUTES has every bit set, so it is ruled out before a single bit is
        // tested.
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(attributes & FILE_ATTRIBUTE_READONLY, 0u);
    }
}

TEST(Windows, ANamedPipeIsReadAsAHexFile) {
    // The process id keeps test programs that run at the same time from sharing a pipe name.
    const std::wstring name = L"\\\\.\\pipe\\zumarok-test-" + std::to_wstring(GetCurrentProcessId());
    const HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096,
                                         0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    // ConnectNamedPipe waits for a client, and the client is the run on the main thread, so the
    // server side needs a thread of its own.
    std::thread writer([&] {
        // ERROR_PIPE_CONNECTED means that the client came between the creation of the pipe and
        // this call, which is as good as success.
        if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
        DWORD written = 0;
        WriteFile(pipe, HEX.data(), static_cast<DWORD>(HEX.size()), &written, nullptr);
        // Waits until the client has read everything; disconnecting discards what is still unread.
        FlushFileBuffers(pipe);
        DisconnectNamedPipe(pipe);
    });
    TempDir dir;
    std::string path;
    // The name is plain ASCII, so cutting each wchar_t to a char loses nothing.
    for (wchar_t c : name) path += static_cast<char>(c);
    const RunOutput got = test::run_in(dir, {path, "0", "0", "1", "-o", "PIPE.bin"});
    // The thread still uses the pipe handle, so it has to end before the handle is closed.
    writer.join();
    CloseHandle(pipe);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(dir.read("PIPE.bin").substr(0, 1), "\x42");
}

TEST(Windows, AWriteThatFailsIsReported) {
    // A descriptor open for reading only refuses writes.
    TempDir dir;
    dir.write("FILE", "x");
    const sys::File file = sys::open_read(dir.file("FILE").c_str());
    ASSERT_TRUE(file.is_open());
    // The failure must come back as false, and the old content must stay.
    EXPECT_FALSE(sys::write_all(file, "y", 1));
    EXPECT_EQ(dir.read("FILE"), "x");
}

TEST(Windows, ANameInTheAnsiCodePageIsFound) {
    // A script written in the ANSI code page hands over bytes that are not
    // UTF-8: they are taken in that code page.
    if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page here is " << GetACP() << ", not 1252";
    TempDir dir;
    const std::filesystem::path folder = test::path_of(dir.path());
    {
        std::FILE* file = _wfopen((folder / L"\u00E9T.HEX").c_str(), L"wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(HEX.data(), 1, HEX.size(), file);
        std::fclose(file);
    }
    const RunOutput got = test::run_in(dir, {"\xE9T.HEX", "0", "0", "1"});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_TRUE(std::filesystem::exists(folder / L"\u00E9T.bin"));
}

TEST(Windows, ImageBytesAreNeverTranslated) {
    // 0x1A would end a text-mode read, 0x0A would gain a 0x0D in a text-mode write.
    TempDir dir;
    dir.write("PROG.HEX", record(0, 0, {0x1A, 0x0A, 0x0D, 0x0A, 0x1A}) + ":00000001FF\n");
    const RunOutput got = test::run_in(dir, {"PROG.HEX", "0", "0", "1"});
    EXPECT_EQ(got.status, 0) << got.out << got.err;
    // The image is 1024 bytes: the five from the record, then zeros. One translated byte would
    // shift or shorten it.
    std::string expected(1024, '\0');
    expected.replace(0, 5, "\x1A\x0A\x0D\x0A\x1A");
    // Comparing inside EXPECT_TRUE keeps a failure from printing both binary strings.
    EXPECT_TRUE(dir.read("PROG.bin") == expected);
}

TEST(Windows, TheProgramEndsItsLinesWithCrLf) {
    TempDir dir;
    dir.write("PROG.HEX", HEX);
    // Runs the real executable with its output sent to files, where the line ends appear as the
    // program wrote them.
    const test::ProgramRun got = test::run_program(dir, {"PROG.HEX", "0", "0", "1"});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out.substr(0, 2), "\r\n");
    // An empty line written properly is \r\n\r\n, which does not contain \n\n; two adjacent \n
    // would mean a missing \r.
    EXPECT_EQ(got.out.find("\n\n"), std::string::npos);
    EXPECT_NE(got.out.find("\r\nPROG.bin VERIFIED"), std::string::npos) << got.out;
}

TEST(Windows, ASymbolicLinkStaysALinkToTheNewImage) {
    // The image a link leads to is replaced; the link is not.
    TempDir dir;
    dir.write("PROG.HEX", HEX);
    dir.write("shared.bin", "the old image");
    const std::filesystem::path folder = test::path_of(dir.path());
    // The link's target is a relative name, which Windows resolves from the folder that holds the
    // link.
    const std::wstring link = (folder / L"PROG.bin").wstring();
    // Wine answers that it made the link and makes none.
    if (!CreateSymbolicLinkW(link.c_str(), L"shared.bin", SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
        (GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) == 0 ||
        GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "no symbolic link can be made here";
    const RunOutput got = test::run_in(dir, {"PROG.HEX", "0", "0", "1"});
    EXPECT_EQ(got.status, 0) << got.err;
    // GetFileAttributesW describes the link itself and not its target, so the bit would be gone if
    // a plain file had taken the link's place.
    EXPECT_NE(GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u) << "the link is still a link";
    EXPECT_EQ(dir.read("shared.bin").substr(0, 1), "\x42");
}

}  // namespace
}  // namespace zumarok
