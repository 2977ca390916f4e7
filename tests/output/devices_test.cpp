// Outputs and inputs that are not disk files, on a system that has /dev:
// refused before anything is written or read, and a device that fails
// writes makes the writer fail.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "output/output.h"
#include "support.h"
#include "sys/sys.h"

namespace zumarok {
namespace {

using test::record;
using test::TempDir;

const std::string HEX = record(0, 0, {0x42}) + ":00000001FF\n";
using test::BANNER;

TEST(Devices, OutputThatIsNotADiskFileIsRefused) {
    for (const char* target : {"/dev/full", "/dev/zero", "/dev/null", "/dev/tty"}) {
        SCOPED_TRACE(target);
        if (!sys::open_replaceable(target).is_open()) continue;  // no terminal, say
        TempDir dir;
        dir.write("PROG.HEX", HEX);
        ASSERT_EQ(symlink(target, dir.file("PROG.bin").c_str()), 0);
        const test::RunOutput got = test::run_in(dir, {"PROG.HEX", "0", "0", "1"});
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.out, BANNER + "\n\n");
        EXPECT_EQ(got.err, "CAN'T OPEN TARGET FILE: PROG.bin\nIT IS A DEVICE OR A PIPE, NOT A DISK FILE\n");
        EXPECT_EQ(dir.read("PROG.HEX"), HEX);
    }
}

TEST(Devices, InputThatIsADeviceIsRefused) {
    // A terminal would wait on the keyboard, /dev/zero would never end.
    for (const char* input : {"/dev/zero", "/dev/null", "/dev/tty"}) {
        SCOPED_TRACE(input);
        if (!sys::open_read(input).is_open()) continue;
        TempDir dir;
        test::RunOutput got = test::run_in(dir, {input, "0", "0", "1"});
        EXPECT_EQ(got.status, 1);
        const std::string refused = std::string("CAN'T OPEN INPUT FILE: ") + input + "\nIT IS A DEVICE, NOT A FILE\n";
        EXPECT_EQ(got.err, refused);
        got = test::run_in(dir, {input, "0", "A", "A"});
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.err, refused + "\nPROBLEM READING OR CAN'T OPEN INPUT FILE: " + input + "\n");
    }
}

// How many files this process holds open.
int open_descriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

TEST(Devices, RunsInProcessCloseEveryFile) {
    // A caller that runs conversions one after another in one process must
    // not run out of descriptors, whichever way each run ends.
    if (!std::filesystem::is_directory("/proc/self/fd")) GTEST_SKIP() << "no /proc/self/fd here";
    TempDir dir;
    const int before = open_descriptors();
    for (const std::string& hex : {HEX, std::string(":0100000041BF\n:00000001FF\n"), std::string(":01000000"),
                                   std::string(":020000040000FA\n"), std::string("")}) {
        dir.write("PROG.HEX", hex);
        for (const char* size : {"1", "A"}) (void)test::run_in(dir, {"PROG.HEX", "0", "A", size});
    }
    // Runs that stop at the output: it is the input, a device, or cannot be
    // created (a folder stands in its place).
    dir.write("SAME.bin", HEX);
    dir.write("DEVICE.HEX", HEX);
    ASSERT_EQ(symlink("/dev/null", dir.file("DEVICE.bin").c_str()), 0);
    dir.write("FOLDER.HEX", HEX);
    std::filesystem::create_directory(dir.file("FOLDER.bin"));
    for (const char* input : {"SAME.bin", "DEVICE.HEX", "FOLDER.HEX"}) {
        SCOPED_TRACE(input);
        for (const char* size : {"1", "A"}) {
            const test::RunOutput got = test::run_in(dir, {input, "0", "A", size});
            EXPECT_NE(got.err.find("CAN'T OPEN TARGET FILE"), std::string::npos) << got.err;
        }
    }
    EXPECT_EQ(open_descriptors(), before);
}

TEST(Devices, ReadErrorsAreReportedNotRetried) {
    // Reading a directory fails with EISDIR: a read error must end the
    // read, not be retried for ever.
    TempDir dir;
    const sys::File file = sys::open_read(dir.path().c_str());
    ASSERT_TRUE(file.is_open());
    char byte = 0;
    EXPECT_EQ(sys::read(file, &byte, 1), -1);
    EXPECT_EQ(sys::read_at(file, 0, &byte, 1), -1);
}

TEST(Devices, AFullDeviceFailsTheWriteAndSaysSo) {
    const sys::File file = sys::open_replaceable("/dev/full");
    if (!file.is_open()) GTEST_SKIP() << "no /dev/full here";
    const unsigned char byte = 7;
    EXPECT_FALSE(sys::write_all(file, &byte, 1));
    EXPECT_EQ(sys::describe(sys::last_failure()), "NO SPACE LEFT ON THE DISK");
}

// A write that fails part of the way, as on a full disk: the file size
// limit cuts the image after 100 bytes.
TEST(Devices, AWriteThatFailsKeepsTheOldImage) {
    TempDir dir;
    dir.write("PROG.HEX", HEX);
    dir.write("PROG.bin", "the old image");
    const auto old_time = std::filesystem::last_write_time(test::path_of(dir.file("PROG.bin")));
    struct rlimit old_limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit limit = old_limit;
    limit.rlim_cur = 100;
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const test::RunOutput got = test::run_in(dir, {"PROG.HEX", "0", "0", "1"});
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "\nCAN'T WRITE OUTPUT FILE: PROG.bin\nFILE TOO LARGE\n\nNO FILE WAS REPLACED: PROG.bin IS AS IT WAS\n");
    EXPECT_EQ(dir.read("PROG.bin"), "the old image");
    EXPECT_EQ(std::filesystem::last_write_time(test::path_of(dir.file("PROG.bin"))), old_time);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 2);
}

}  // namespace
}  // namespace zumarok
