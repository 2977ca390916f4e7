// Outputs and inputs that are not disk files, on a system that has /dev:
// refused before anything is written or read, and a device that fails
// writes makes the writer fail.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "hexin/console.h"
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
        const int probe = sys::open_write(target);
        if (probe < 0) continue;  // no terminal, say
        sys::close(probe);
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
        const int probe = sys::open_read(input);
        if (probe < 0) continue;
        sys::close(probe);
        TempDir dir;
        test::RunOutput got = test::run_in(dir, {input, "0", "0", "1"});
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.err, std::string("CAN'T OPEN INPUT FILE: ") + input + "\n");
        got = test::run_in(dir, {input, "0", "A", "A"});
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.err, std::string("CAN'T OPEN INPUT FILE: ") + input +
                               "\n\nPROBLEM READING OR CAN'T OPEN INPUT FILE: " + input + "\n");
    }
}

TEST(Devices, WriteFailureOnAFullDeviceFails) {
    const int fd = sys::open_write("/dev/full");
    if (fd < 0) GTEST_SKIP() << "no /dev/full here";
    Image image;
    ASSERT_TRUE(image.allocate(1024));
    image.bytes[0] = 7;
    test::Capture capture;
    std::uint16_t sum = 0;
    EXPECT_FALSE(write_image(capture.console(), fd, "PROG.bin", image, sum));
    EXPECT_EQ(sum, 7);
    EXPECT_EQ(capture.err(), "\nCAN'T WRITE OUTPUT FILE: PROG.bin");
    EXPECT_EQ(capture.out(),
              "\nOUTPUT FILE 'PROG.bin' IS 1.0K LONG.\nCOMPARAING CHECKSUMS OF DATA SAVED WITH PROG.bin ");
}

}  // namespace
}  // namespace zumarok
