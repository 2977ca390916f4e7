// The built program itself: main hands over the arguments, the streams
// stay apart and in order, and the exit status reaches the shell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"
#include "sys/sys.h"

namespace zumarok {
namespace {

using test::native_lines;
using test::ProgramRun;
using test::run_program;
using test::TempDir;

using test::BANNER;

TEST(Binary, UsageGoesToStandardErrorWithStatusOne) {
    TempDir dir;
    // One row per case: the arguments to pass and the message that must open standard error,
    // written with \n and put through native_lines before the comparison.
    struct Wrong {
        std::vector<std::string> args;
        const char* told;
    };
    // The counts lie on both sides of the required four. Zero ends the sentence without a list,
    // one takes WAS, and the others take WERE with the arguments joined by single spaces.
    const Wrong wrong[] = {{{}, "\nzumarok TAKES 4 ARGUMENTS; 0 WERE GIVEN\n"},
                           {{"a"}, "\nzumarok TAKES 4 ARGUMENTS; 1 WAS GIVEN: a\n"},
                           {{"a", "b", "c"}, "\nzumarok TAKES 4 ARGUMENTS; 3 WERE GIVEN: a b c\n"},
                           {{"a", "b", "c", "d", "e"}, "\nzumarok TAKES 4 ARGUMENTS; 5 WERE GIVEN: a b c d e\n"}};
    for (const Wrong& w : wrong) {
        const ProgramRun got = run_program(dir, w.args);
        EXPECT_EQ(got.status, 1) << w.args.size();
        // Not even the banner may appear on standard output when the arguments are refused.
        EXPECT_EQ(got.out, "");
        // How many were given, then the usage.
        const std::string first =
            native_lines(std::string(w.told) + "\nZUMAROK CONVERTS INTEL HEX FILES TO BINARY FILES.\n");
        // The usage as it always was, its last line ended as every line on
        // standard error is.
        const std::string last = native_lines("\nOUTPUT BINARY FILE IS SAVED AS <INPUT FILE>.BIN\n");
        EXPECT_EQ(got.err.substr(0, first.size()), first);
        // This has to stop the test: with a shorter text the unsigned subtraction below would wrap
        // and substr would throw.
        ASSERT_GE(got.err.size(), last.size());
        EXPECT_EQ(got.err.substr(got.err.size() - last.size()), last);
    }
}

TEST(Binary, ConvertsTheShippedExample) {
    TempDir dir;
    dir.write("PROG.HEX", test::read_file(ZUMAROK_EXAMPLE));
    const ProgramRun got = run_program(dir, {"PROG.HEX", "0", "A", "A"});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, "");
    // The text is compared whole, spellings and trailing spaces included, so a changed message in
    // the program needs the same change here.
    EXPECT_EQ(got.out, native_lines(BANNER + "\nREADING FILE TO DETERMINE SIZE."
                                             "\nFINISHED READING INPUT FILE. INTEL HEX.FILE SIZE=512, or 0.5K.\n"
                                             "\nZUMAROK.EXE REPORTS ADDRESSES OF OBJECT CODE."
                                             "\nFINISHED READING INPUT FILE.  NOW WRITING!"
                                             "\nALL NUMERIC DATA IN HEXADECIMAL."
                                             "\nADDRESS RANGE OF SOURCE FILE WAS e000 TO e1ff."
                                             "\nDATA/PROGRAM WRITTEN INTO BUFFER/DEVICE FROM 0 TO 1FF."
                                             "\nOUTPUT FILE 'PROG.bin' IS 0.5K LONG."
                                             "\nCOMPARAING CHECKSUMS OF DATA SAVED WITH PROG.bin "
                                             "\nFINISHED READING INPUT FILE. "
                                             "\nPROG.bin VERIFIED, MODULO(16bit) CHECKSUMS: DATA=ab2a, FILE=ab2a"));
    // Addresses e000 to e1ff inclusive are 0x200 bytes, which is the 512 and the 0.5K reported
    // above.
    EXPECT_EQ(dir.read("PROG.bin").size(), 512u);
}

TEST(Binary, StreamsKeepTheirOrderWhenMerged) {
    // Each location line follows the message it locates.
    TempDir dir;
    dir.write("BAD.HEX", "x\n:0100000041BF\n:020000040000FA\n:00000001FF\n");
    const ProgramRun got = run_program(dir, {"BAD.HEX", "0", "0", "1"}, true);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(
        got.out,
        native_lines(BANNER + "\n\n\nZUMAROK.EXE REPORTS ADDRESSES OF OBJECT CODE."
                              "\nDATA LOSS\nBAD.HEX:1:1: 1 STRAY CHARACTER OUTSIDE A RECORD"
                              "\nBAD DATA! CHECKSUM ERROR!\nBAD.HEX:2:12: RECORD CHECKSUM IS BF, ITS BYTES NEED BE"
                              "\nABORTING! 'FILE TYPE' ERROR. NOT A INTEL HEX FILE\nTYPE=4"
                              "\nBAD.HEX:3:8: RECORD TYPE 04 IS NOT ONE OF 00, 01 AND 02; --i32hex ACCEPTS IT"
                              "\nNO FILE WAS WRITTEN\n"));
}

TEST(Binary, FailuresReachTheShell) {
    TempDir dir;
    // Tried with both argument sets, because the A A run first reads the file to determine its
    // size and so meets the missing file at another step.
    EXPECT_EQ(run_program(dir, {"MISSING.HEX", "0", "0", "1"}).status, 1);
    EXPECT_EQ(run_program(dir, {"MISSING.HEX", "0", "A", "A"}).status, 1);
    // The checksum is one too high and is the only fault, so the status comes from it alone.
    dir.write("SUM.HEX", ":0100000041BF\n:00000001FF\n");
    EXPECT_EQ(run_program(dir, {"SUM.HEX", "0", "0", "1"}).status, 1);
}

TEST(Binary, NameBeyondAsciiReachesTheProgram) {
    TempDir dir;
    // The record is valid, 01 + 41 + BE = 100, which leaves the name as the only thing under test.
    dir.write("pr\u00fcfung-\u03a9.hex", ":0100000041BE\n:00000001FF\n");
    const ProgramRun got = run_program(dir, {"pr\u00fcfung-\u03a9.hex", "0", "0", "1"});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_NE(got.out.find("pr\u00fcfung-.bin VERIFIED"), std::string::npos) << got.out;
    EXPECT_TRUE(dir.exists("pr\u00fcfung-.bin"));
}

// Everything runs on POSIX; elsewhere the suite names, in one sentence, what
// it leaves out, and this test skips with it so that ctest shows it.
TEST(Platform, SaysWhatItDoesNotRun) {
    const std::string sentence = test::NOT_RUN_HERE;
    // The sentence must be empty exactly where WINDOWS_PATHS is false.
    EXPECT_EQ(sentence.empty(), !sys::WINDOWS_PATHS);
    if (sentence.empty()) return;
    // Calling back() on an empty string is undefined, so this relies on the return above.
    EXPECT_EQ(sentence.back(), '.') << sentence;
    // Skipping does not hide a failed expectation above; the test still counts as failed.
    GTEST_SKIP() << sentence;
}

}  // namespace
}  // namespace zumarok
