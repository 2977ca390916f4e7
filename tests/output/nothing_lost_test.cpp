// What a run that cannot finish leaves, on the built program: a closed
// standard output, a limit on file sizes, signals, a disk that fails a read
// or a rename, links that lead to one file, two runs on one set of lanes.
// Every old image stays as it was, no new file is left behind, and the run
// says so last.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace zumarok {
namespace {

using test::record;
using test::names_in;
using test::TempDir;

const std::string END = ":00000001FF\n";
const std::string HEX = record(0, 0, {0x11, 0x22, 0x33, 0x44}) + END;


// The program's words for a shell command, quoted; `plain` for a shell
// variable, which splits them at blanks.
std::string program(bool plain = false) {
    std::string words;
    for (const std::string& word : test::program_command()) words += plain ? " " + word : " '" + word + "'";
    return words;
}

struct Shell {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs `command` with sh in `dir`, its streams to files there; `$Z` in it
// is the program.
Shell shell(const TempDir& dir, const std::string& command) {
    const std::string line = "cd '" + dir.path() + "' && Z=\"" + program(true) + "\" && " + command;
    const int raw = std::system(("sh -c '" + [&] {
                                    std::string quoted;
                                    for (char c : line) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
                                    return quoted;
                                }() + "'").c_str());
    Shell result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, "", ""};
    if (dir.exists("out")) result.out = dir.read("out");
    if (dir.exists("err")) result.err = dir.read("err");
    return result;
}

// A shell's words that preload the library making system calls fail.
std::string failing(const std::string& settings) {
    return "ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" LD_PRELOAD='" ZUMAROK_FAIL_SHIM "' " + settings +
           " $Z";
}

bool preload_works() { return *ZUMAROK_EMULATOR == '\0'; }

TEST(NothingLost, AClosedStandardOutputDoesNotStopTheRun) {
    TempDir dir;
    dir.write("PROG.HEX", HEX);
    // The reader of the pipe goes at once; the run writes and verifies its
    // image as it would have, with the same status.
    const Shell got = shell(dir, "{ $Z PROG.HEX 0 A A 2>err; echo $? >status; } | true");
    EXPECT_EQ(dir.read("status"), "0\n") << got.err;
    EXPECT_EQ(dir.read("PROG.bin"), "\x11\x22\x33\x44");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"PROG.HEX", "PROG.bin", "err", "status"}));
}

TEST(NothingLost, AFileSizeLimitIsToldAndKeepsTheOldImage) {
    TempDir dir;
    dir.write("PROG.HEX", record(0, 0, {1}) + END);
    dir.write("out.bin", "old");
    // One block of 512 bytes at most, the default action of SIGXFSZ kept.
    const Shell got = shell(dir, "ulimit -f 1; $Z PROG.HEX 0 0 2K -o out.bin >out 2>err");
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "\nCAN'T WRITE OUTPUT FILE: out.bin\nFILE TOO LARGE\n\nNO FILE WAS REPLACED: out.bin IS AS IT WAS\n");
    EXPECT_EQ(dir.read("out.bin"), "old");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"PROG.HEX", "err", "out", "out.bin"}));
}

TEST(NothingLost, LinksThatLeadToOneFileAreOneTarget) {
    TempDir dir;
    dir.write("ROM.HEX", HEX);
    ASSERT_EQ(symlink("shared.bin", dir.file("rom.0").c_str()), 0);
    ASSERT_EQ(symlink("./shared.bin", dir.file("rom.1").c_str()), 0);
    const Shell got = shell(dir, "$Z --lanes=2 -o rom ROM.HEX 0 0 16 >out 2>err");
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "CAN'T OPEN TARGET FILE: rom.1\nIT IS ALSO THE TARGET FILE rom.0\n");
    EXPECT_FALSE(dir.exists("shared.bin"));
}

TEST(NothingLost, NoSignalThatCanBeCaughtLeavesANewFile) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM}) {
        SCOPED_TRACE(strsignal(signal));
        TempDir dir;
        ASSERT_EQ(mkfifo(dir.file("PROG.HEX").c_str(), 0600), 0);
        dir.write("PROG.bin", "the old image");
        const int raw = test::stop_midway(dir, {"PROG.HEX", "0", "0", "1"}, signal, 1);
        EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == signal) << raw;
        // An emulator may add its own words about the signal.
        const std::string told = "\nINTERRUPTED: NO FILE WAS REPLACED: PROG.bin IS AS IT WAS\n";
        EXPECT_EQ(dir.read("err").substr(0, told.size()), told);
        EXPECT_EQ(dir.read("PROG.bin"), "the old image");
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"PROG.HEX", "PROG.bin", "err", "out"}));
    }
}

TEST(NothingLost, AnInterruptRemovesEveryLaneFile) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("PROG.HEX").c_str(), 0600), 0);
    const int raw = test::stop_midway(dir, {"--lanes=8", "-o", "rom", "PROG.HEX", "0", "0", "64"}, SIGINT, 8);
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGINT) << raw;
    EXPECT_EQ(dir.read("err"), "\nINTERRUPTED: NO FILE WAS WRITTEN\n");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"PROG.HEX", "err", "out"}));
}

TEST(NothingLost, APipesCopyIsItsOwnersAlone) {
    // The size pre-scan copies the pipe as it reads it; it waits here for
    // the rest, with the copy there to be looked at.
    TempDir dir;
    std::filesystem::create_directory(dir.file("tmp"));
    ASSERT_EQ(mkfifo(dir.file("PROG.HEX").c_str(), 0600), 0);
    const std::string command = "cd '" + dir.path() + "' && TMPDIR='" + dir.file("tmp") + "'" + program() +
                                " PROG.HEX 0 A A -o rom.bin >out 2>err &";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const int fd = open(dir.file("PROG.HEX").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string first = record(0, 0, {1, 2});
    ASSERT_EQ(write(fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<std::string> copies;
    while ((copies = names_in(dir.file("tmp"))).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(copies.size(), 1u);
    struct stat st {};
    ASSERT_EQ(stat(dir.file("tmp/" + copies[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(write(fd, END.data(), END.size()), static_cast<ssize_t>(END.size()));
    close(fd);
    while (!dir.exists("rom.bin") || !names_in(dir.file("tmp")).empty()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(dir.read("rom.bin"), "\x01\x02");
}

TEST(NothingLost, AnEndlessPipeCostsWhatItsFileWould) {
    // The first pass stops at the fault, and nothing more is copied.
    TempDir dir;
    std::filesystem::create_directory(dir.file("tmp"));
    const Shell got = shell(dir, "yes | TMPDIR=tmp $Z /dev/stdin 0 A A -o rom.bin >out 2>err");
    EXPECT_EQ(got.status, 1);
    EXPECT_NE(got.err.find("MORE THAN 25 STRAY CHARACTERS BEFORE A RECORD MARK"), std::string::npos) << got.err;
    EXPECT_TRUE(names_in(dir.file("tmp")).empty());
    EXPECT_FALSE(dir.exists("rom.bin"));
}

TEST(NothingLost, AReadErrorIsNoEndOfTheFile) {
    if (!preload_works()) GTEST_SKIP() << "a library cannot be preloaded into a program under an emulator";
    // Three reads of 64K into a file of about 200K.
    std::string hex;
    for (unsigned address = 0; address < 0x10000; address += 16) hex += record(0, address, std::vector<unsigned char>(16, 7));
    hex += END;
    struct Case {
        const char* name;
        std::string settings;
        std::string args;
        std::string err;
    };
    const Case cases[] = {
        {"the hex file", "ZUMAROK_FAIL_READ=MID.HEX:3", "MID.HEX 0 0 64K",
         "\nPROBLEM READING INPUT FILE: MID.HEX\nINPUT/OUTPUT ERROR\n\nNO FILE WAS REPLACED: MID.bin IS AS IT WAS\n"},
        {"the size pre-scan", "ZUMAROK_FAIL_READ=MID.HEX:2", "MID.HEX 0 A A",
         "\nPROBLEM READING INPUT FILE: MID.HEX\nINPUT/OUTPUT ERROR\n\nPROBLEM READING OR CAN'T OPEN INPUT FILE: MID.HEX\n"},
        {"a pipe", "ZUMAROK_FAIL_READ=pipe:2", "/dev/stdin 0 0 64K -o MID.bin < MID.HEX",
         "\nPROBLEM READING INPUT FILE: /dev/stdin\nINPUT/OUTPUT ERROR\n\nNO FILE WAS REPLACED: MID.bin IS AS IT WAS\n"},
        {"the read-back", "ZUMAROK_FAIL_READ=zumarok-partial:1", "MID.HEX 0 0 64K",
         "\nPROBLEM READING FILE FOR VERIFYING: MID.bin\nINPUT/OUTPUT ERROR\n\nNO FILE WAS REPLACED: MID.bin IS AS IT "
         "WAS\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("MID.HEX", hex);
        dir.write("MID.bin", "old");
        const std::string input = std::string(c.name) == "a pipe" ? "cat MID.HEX | " : "";
        std::string args = c.args;
        if (!input.empty()) args.erase(args.find(" < "));
        const Shell got = shell(dir, input + failing(c.settings) + " " + args + " >out 2>err");
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.err, c.err);
        EXPECT_EQ(got.out.find("FILE ENDS"), std::string::npos) << got.out;
        EXPECT_EQ(dir.read("MID.bin"), "old");
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"MID.HEX", "MID.bin", "err", "out"}));
    }
}

TEST(NothingLost, LaneFilesAreAllNewOrAllAsTheyWere) {
    if (!preload_works()) GTEST_SKIP() << "a library cannot be preloaded into a program under an emulator";
    // The second lane's rename fails after the first has taken its name.
    for (const bool second_exists : {true, false}) {
        SCOPED_TRACE(second_exists ? "both lanes there before" : "only the first there before");
        TempDir dir;
        dir.write("ROM.HEX", HEX);
        dir.write("rom.0", "old 0");
        if (second_exists) dir.write("rom.1", "old 1");
        const Shell got = shell(dir, failing("ZUMAROK_FAIL_RENAME=rom.1") + " --lanes=2 -o rom ROM.HEX 0 0 4 >out 2>err");
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.err, std::string("\nCAN'T WRITE OUTPUT FILE: rom.1\nINPUT/OUTPUT ERROR\n\nNO FILE WAS REPLACED: ") +
                               (second_exists ? "rom.0 AND rom.1 ARE AS THEY WERE\n" : "rom.0 IS AS IT WAS\n"));
        EXPECT_EQ(dir.read("rom.0"), "old 0");
        if (second_exists) {
            EXPECT_EQ(dir.read("rom.1"), "old 1");
        }
        std::vector<std::string> left = {"ROM.HEX", "err", "out", "rom.0"};
        if (second_exists) left.push_back("rom.1");
        EXPECT_EQ(names_in(dir.path()), left);
    }
}

TEST(NothingLost, TwoRunsOnOneLaneSetDoNotMixTheirLanes) {
    // Each run's lanes are its own image's, whichever run came last.
    TempDir dir;
    std::string big_a;
    std::string big_b;
    for (unsigned address = 0; address < 0x8000; address += 16) {
        big_a += record(0, address, std::vector<unsigned char>(16, 0xAA));
        big_b += record(0, address, std::vector<unsigned char>(16, 0xBB));
    }
    dir.write("A.HEX", big_a + END);
    dir.write("B.HEX", big_b + END);
    for (int round = 0; round < 20; ++round) {
        const Shell got = shell(dir, "$Z --lanes=2 -o rom A.HEX 0 0 32K >/dev/null 2>&1 & "
                                     "$Z --lanes=2 -o rom B.HEX 0 0 32K >/dev/null 2>&1; wait");
        EXPECT_EQ(got.status, 0);
        const std::string lane0 = dir.read("rom.0");
        const std::string lane1 = dir.read("rom.1");
        ASSERT_EQ(lane0.size(), 0x4000u);
        EXPECT_EQ(lane0[0], lane1[0]) << "round " << round;
    }
}

}  // namespace
}  // namespace zumarok
