// The built program itself: main hands over the arguments, the streams
// stay apart and in order, and the exit status reaches the shell.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support.h"

namespace zumarok {
namespace {

using test::TempDir;

struct Shell {
    int status;
    std::string out;
    std::string err;
};

// Runs the program in `dir` with `args` (already quoted for the shell).
Shell run_binary(const TempDir& dir, const std::string& args, const char* redirect = "> out 2> err") {
    const std::string command = "cd '" + dir.path() + "' && '" ZUMAROK_BINARY "' " + args + " " + redirect;
    const int raw = std::system(command.c_str());
    Shell shell{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, "", ""};
    if (dir.exists("out")) shell.out = dir.read("out");
    if (dir.exists("err")) shell.err = dir.read("err");
    return shell;
}

const std::string BANNER = "\nZUMAROK INTEL HEX TO BINARY IMAGE CONVERTER FOR EPROM EMULATOR SUPPORT.";

TEST(Binary, UsageGoesToStandardErrorWithStatusOne) {
    TempDir dir;
    for (const char* args : {"", "a b c", "a b c d e"}) {
        const Shell got = run_binary(dir, args);
        EXPECT_EQ(got.status, 1) << args;
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err.substr(0, 51), "\nZUMAROK CONVERTS INTEL HEX FILES TO BINARY FILES.\n");
        EXPECT_EQ(got.err.substr(got.err.size() - 48), "\nOUTPUT BINARY FILE IS SAVED AS <INPUT FILE>.BIN");
    }
}

TEST(Binary, ConvertsTheShippedExample) {
    TempDir dir;
    dir.write("PROG.HEX", test::read_file(ZUMAROK_EXAMPLE));
    const Shell got = run_binary(dir, "PROG.HEX 0 A A");
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.out, BANNER +
                           "\nREADING FILE TO DETERMINE SIZE."
                           "\nFINISHED READING INPUT FILE. INTEL HEX.FILE SIZE=512, or 0.5K.\n"
                           "\nZUMAROK.EXE REPORTS ADDRESSES OF OBJECT CODE."
                           "\nFINISHED READING INPUT FILE.  NOW WRITING!"
                           "\nALL NUMERIC DATA IN HEXADECIMAL."
                           "\nADDRESS RANGE OF SOURCE FILE WAS e000 TO e1ff."
                           "\nDATA/PROGRAM WRITTEN INTO BUFFER/DEVICE FROM 0 TO 1FF."
                           "\nOUTPUT FILE 'PROG.bin' IS 0.5K LONG."
                           "\nCOMPARAING CHECKSUMS OF DATA SAVED WITH PROG.bin "
                           "\nFINISHED READING INPUT FILE. "
                           "\nPROG.bin VERIFIED, MODULO(16bit) CHECKSUMS: DATA=ab2a, FILE=ab2a");
    EXPECT_EQ(dir.read("PROG.bin").size(), 512u);
}

TEST(Binary, StreamsKeepTheirOrderWhenMerged) {
    // Each location line follows the message it locates.
    TempDir dir;
    dir.write("BAD.HEX", "x\n:0100000041BF\n:020000040000FA\n:00000001FF\n");
    const Shell got = run_binary(dir, "BAD.HEX 0 0 1", "> out 2>&1");
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, BANNER +
                           "\n\n\nZUMAROK.EXE REPORTS ADDRESSES OF OBJECT CODE."
                           "\nDATA LOSS\nBAD.HEX:1:1: 1 STRAY CHARACTER OUTSIDE A RECORD"
                           "\nBAD DATA! CHECKSUM ERROR!\nBAD.HEX:2:12: RECORD CHECKSUM IS BF, ITS BYTES NEED BE"
                           "\nABORTING! 'FILE TYPE' ERROR. NOT A INTEL HEX FILE\nTYPE=4"
                           "\nBAD.HEX:3:8: RECORD TYPE 04 IS NOT ONE OF 00, 01 AND 02");
}

TEST(Binary, FailuresReachTheShell) {
    TempDir dir;
    EXPECT_EQ(run_binary(dir, "MISSING.HEX 0 0 1").status, 1);
    EXPECT_EQ(run_binary(dir, "MISSING.HEX 0 A A").status, 1);
    dir.write("SUM.HEX", ":0100000041BF\n:00000001FF\n");
    EXPECT_EQ(run_binary(dir, "SUM.HEX 0 0 1").status, 1);
}

}  // namespace
}  // namespace zumarok
