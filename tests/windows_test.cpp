// What differs on Windows: file names that ignore case and have several
// spellings, device names, files other programs hold open, and the binary
// mode of every file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hexin/hexin.h"
#include "output/output.h"
#include "support.h"

namespace zumarok {
namespace {

using test::record;
using test::RunOutput;
using test::TempDir;

using test::BANNER;
const std::string HEX = record(0, 0, {0x42}) + ":00000001FF\n";

std::wstring wide(const std::string& utf8) { return test::path_of(utf8).wstring(); }

// `dir` as Wine's drive Z: spells it, where the system is Wine; else empty.
std::string wine_z_spelling(const TempDir& dir) {
    using Convert = char*(__cdecl*)(const wchar_t*);
    const auto convert = reinterpret_cast<Convert>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (convert == nullptr) return "";
    char* unix_path = convert(wide(dir.path()).c_str());
    if (unix_path == nullptr) return "";
    std::string z = std::string("Z:") + unix_path;
    HeapFree(GetProcessHeap(), 0, unix_path);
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
        EXPECT_EQ(dir.read("PROG.BIN"), HEX);
    }
}

TEST(Windows, DevicesAreNeverOpenedAsFiles) {
    TempDir dir;
    dir.write("PROG.HEX", HEX);
    test::Capture capture;
    InputStream in(capture.console());
    ASSERT_TRUE(in.open(dir.file("PROG.HEX").c_str(), Mode::TEXT));
    for (const char* device : {"CON", "NUL", "nul.bin", "CON.bin", "AUX", "COM1.bin", "LPT1"}) {
        SCOPED_TRACE(device);
        Target target;
        const TargetStatus status = open_target(device, in.id(), {}, target);
        EXPECT_NE(status, TargetStatus::OPENED);
        if (std::string(device).rfind("NUL", 0) == 0 || std::string(device).rfind("nul", 0) == 0) {
            EXPECT_EQ(status, TargetStatus::NOT_A_FILE);
        }
    }
    // As the hex file: refused, not read (a console would wait on the keyboard).
    for (const char* device : {"NUL", "NUL.HEX", "CON"}) {
        SCOPED_TRACE(device);
        const RunOutput got = test::run_in(dir, {device, "0", "0", "1"});
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.err, std::string("CAN'T OPEN INPUT FILE: ") + device + "\n");
    }
}

TEST(Windows, AnOutputHeldOpenByAnotherProgramFailsCleanly) {
    TempDir dir;
    dir.write("PROG.HEX", HEX);
    dir.write("PROG.bin", "the emulator's image");
    int held = -1;
    ASSERT_EQ(
        _wsopen_s(&held, wide(dir.file("PROG.bin")).c_str(), _O_RDWR | _O_BINARY, _SH_DENYRW, _S_IREAD | _S_IWRITE), 0);
    const RunOutput got = test::run_in(dir, {"PROG.HEX", "0", "0", "1"});
    _close(held);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, BANNER + "\n\n");
    EXPECT_EQ(got.err, "CAN'T OPEN TARGET FILE: PROG.bin\n");
    EXPECT_EQ(dir.read("PROG.bin"), "the emulator's image");
    EXPECT_EQ(dir.read("PROG.HEX"), HEX);
}

TEST(Windows, ImageBytesAreNeverTranslated) {
    // 0x1A would end a text-mode read, 0x0A would gain a 0x0D in a text-mode write.
    TempDir dir;
    dir.write("PROG.HEX", record(0, 0, {0x1A, 0x0A, 0x0D, 0x0A, 0x1A}) + ":00000001FF\n");
    const RunOutput got = test::run_in(dir, {"PROG.HEX", "0", "0", "1"});
    EXPECT_EQ(got.status, 0) << got.out << got.err;
    std::string expected(1024, '\0');
    expected.replace(0, 5, "\x1A\x0A\x0D\x0A\x1A");
    EXPECT_TRUE(dir.read("PROG.bin") == expected);
}

TEST(Windows, TheProgramEndsItsLinesWithCrLf) {
    TempDir dir;
    dir.write("PROG.HEX", HEX);
    const test::ProgramRun got = test::run_program(dir, {"PROG.HEX", "0", "0", "1"});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out.substr(0, 2), "\r\n");
    EXPECT_EQ(got.out.find("\n\n"), std::string::npos);
    EXPECT_NE(got.out.find("\r\nPROG.bin VERIFIED"), std::string::npos) << got.out;
}

}  // namespace
}  // namespace zumarok
