// The image file replaced only by a whole, verified image, on POSIX: through
// symbolic links, with the old permission bits, when an interrupt stops the
// run; a hex file that comes through a pipe; why a file cannot be had.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "support.h"

namespace zumarok {
namespace {

using test::record;
using test::names_in;
using test::TempDir;

const std::string END = ":00000001FF\n";
const std::string HEX = record(0, 0xE000, {0x11, 0x22}) + record(0, 0xE010, {0x33}) + END;


TEST(Replace, APipeIsReadOnceForEveryPass) {
    // With an automatic size and start the file is read three times; a pipe
    // only once, into a temporary copy that goes with the run.
    for (const char* start : {"A", "0E000"}) {
        for (const char* size : {"A", "1"}) {
            SCOPED_TRACE(std::string(start) + " " + size);
            TempDir dir;
            dir.write("PROG.HEX", HEX);
            std::filesystem::create_directory(dir.file("tmp"));
            std::string command = "cd '" + dir.path() + "' && cat PROG.HEX | TMPDIR='" + dir.file("tmp") + "'";
            for (const std::string& word : test::program_command()) command += " '" + word + "'";
            command += std::string(" /dev/stdin 0 ") + start + " " + size + " -o rom.bin > out 2> err";
            const int raw = std::system(command.c_str());
            ASSERT_TRUE(WIFEXITED(raw));
            EXPECT_EQ(WEXITSTATUS(raw), 0) << dir.read("out") << dir.read("err");
            EXPECT_EQ(dir.read("err"), "");
            std::string image = dir.read("rom.bin");
            ASSERT_GE(image.size(), 17u);
            EXPECT_EQ(image.substr(0, 17), std::string("\x11\x22") + std::string(14, '\0') + "\x33");
            EXPECT_TRUE(names_in(dir.file("tmp")).empty());
        }
    }
}

TEST(Replace, AFifoIsReadOnceForEveryPass) {
    // The shell's writer waits for the program to open the FIFO.
    TempDir dir;
    dir.write("SOURCE", HEX);
    ASSERT_EQ(mkfifo(dir.file("PROG.HEX").c_str(), 0600), 0);
    std::string command = "cd '" + dir.path() + "' && { cat SOURCE > PROG.HEX & } &&";
    for (const std::string& word : test::program_command()) command += " '" + word + "'";
    command += " PROG.HEX 0 A A > out 2> err";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0) << dir.read("out") << dir.read("err");
    EXPECT_EQ(dir.read("PROG.bin"), std::string("\x11\x22") + std::string(14, '\0') + "\x33");
}

TEST(Replace, AnInterruptKeepsTheOldImage) {
    // The run waits on a FIFO with its new image begun beside the old one;
    // Ctrl-C then stops it.
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("PROG.HEX").c_str(), 0600), 0);
    dir.write("PROG.bin", "the old image");
    const auto old_time = std::filesystem::last_write_time(dir.file("PROG.bin"));
    // Its streams go elsewhere: the folder holds the images alone.
    const TempDir streams;
    const int raw = test::stop_midway(dir, {"PROG.HEX", "0", "0", "1"}, SIGINT, 1, &streams);
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGINT) << raw;
    EXPECT_EQ(dir.read("PROG.bin"), "the old image");
    EXPECT_EQ(std::filesystem::last_write_time(dir.file("PROG.bin")), old_time);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"PROG.HEX", "PROG.bin"}));
}

TEST(Replace, ALinkStaysALinkToTheNewImage) {
    TempDir dir;
    dir.write("PROG.HEX", HEX);
    std::filesystem::create_directory(dir.file("store"));
    dir.write("store/real.bin", "old");
    ASSERT_EQ(symlink("store/real.bin", dir.file("PROG.bin").c_str()), 0);
    // A link that leads nowhere yet: the image is made where it leads.
    ASSERT_EQ(symlink("store/new.bin", dir.file("NEW.bin").c_str()), 0);
    // A link by an absolute path.
    dir.write("store/far.bin", "old");
    ASSERT_EQ(symlink(dir.file("store/far.bin").c_str(), dir.file("FAR.bin").c_str()), 0);
    // Each named with its folder too, which a relative link does not lead
    // from and an absolute one does not take.
    for (const char* output : {"PROG.bin", "NEW.bin", "FAR.bin"}) {
        SCOPED_TRACE(output);
        const test::RunOutput got = test::run_in(dir, {"PROG.HEX", "0", "0E000", "1", "-o", dir.file(output)});
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_TRUE(std::filesystem::is_symlink(dir.file(output)));
    }
    EXPECT_EQ(dir.read("store/real.bin").size(), 1024u);
    EXPECT_EQ(dir.read("store/new.bin").size(), 1024u);
    EXPECT_EQ(dir.read("store/far.bin").size(), 1024u);
    EXPECT_EQ(names_in(dir.file("store")), (std::vector<std::string>{"far.bin", "new.bin", "real.bin"}));
}

TEST(Replace, TwoLaneNamesOfOneFileAreRefused) {
    TempDir dir;
    dir.write("PROG.HEX", HEX);
    dir.write("PROG.0.bin", "old");
    ASSERT_EQ(symlink("PROG.0.bin", dir.file("PROG.1.bin").c_str()), 0);
    const test::RunOutput got = test::run_in(dir, {"--lanes=2", "PROG.HEX", "0", "0E000", "1"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "CAN'T OPEN TARGET FILE: PROG.1.bin\nIT IS ALSO THE TARGET FILE PROG.0.bin\n");
    EXPECT_EQ(dir.read("PROG.0.bin"), "old");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"PROG.0.bin", "PROG.1.bin", "PROG.HEX"}));
}

TEST(Replace, AReplacedImageKeepsItsPermissionBits) {
    TempDir dir;
    dir.write("PROG.HEX", HEX);
    dir.write("PROG.bin", "old");
    ASSERT_EQ(chmod(dir.file("PROG.bin").c_str(), 0640), 0);
    EXPECT_EQ(test::run_in(dir, {"PROG.HEX", "0", "0E000", "1"}).status, 0);
    struct stat st {};
    ASSERT_EQ(stat(dir.file("PROG.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_size, 1024);
}

TEST(Replace, WhyAFileCannotBeHadIsTold) {
    TempDir dir;
    dir.write("PROG.HEX", HEX);
    std::filesystem::create_directory(dir.file("sub"));
    std::filesystem::create_directory(dir.file("locked"));
    ASSERT_EQ(chmod(dir.file("locked").c_str(), 0500), 0);
    const std::string long_name(300, 'n');
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    std::vector<Case> cases = {
        {{"sub", "0", "0", "1"}, "CAN'T OPEN INPUT FILE: sub\nIT IS A DIRECTORY\n"},
        {{"PROG.HEX", "0", "0", "1", "-o", "none/x.bin"}, "CAN'T OPEN TARGET FILE: none/x.bin\nNO SUCH FILE OR DIRECTORY\n"},
        {{"PROG.HEX", "0", "0", "1", "-o", "sub"}, "CAN'T OPEN TARGET FILE: sub\nIT IS A DIRECTORY\n"},
        {{"PROG.HEX", "0", "0", "1", "-o", long_name}, "CAN'T OPEN TARGET FILE: " + long_name + "\nFILE NAME TOO LONG\n"},
    };
    // Root may write anywhere.
    if (geteuid() != 0)
        cases.push_back({{"PROG.HEX", "0", "0", "1", "-o", "locked/x.bin"},
                         "CAN'T OPEN TARGET FILE: locked/x.bin\nPERMISSION DENIED\n"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const test::RunOutput got = test::run_in(dir, c.args);
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.err, c.err);
    }
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"PROG.HEX", "locked", "sub"}));
}

TEST(Replace, AnInterruptAfterManyRunsInOneProcessLeavesNothingUnfinished) {
    // A process that converts again and again, as a program that embeds
    // the converter does: each run's files must come off what an interrupt
    // removes once they are renamed into place or removed, or they crowd
    // out a later run's unfinished image, which an interrupt then leaves.
    if (*ZUMAROK_EMULATOR != '\0') GTEST_SKIP() << "the run is stopped in a fork of this process, which "
                                                   ZUMAROK_EMULATOR " may hang";
    TempDir dir;
    dir.write("DONE.HEX", HEX);
    // Without an end record: the build fails once its image is begun.
    dir.write("CUT.HEX", record(0, 0xE000, {1}));
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        // Two new images renamed into place, one removed, a pipe's copy
        // removed.
        EXPECT_EQ(test::run_in(dir, {"--lanes=2", "DONE.HEX", "0", "0E000", "1"}).status, 0);
        EXPECT_EQ(test::run_in(dir, {"CUT.HEX", "0", "0", "1"}).status, 1);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        EXPECT_EQ(write(fds[1], HEX.data(), HEX.size()), static_cast<ssize_t>(HEX.size()));
        close(fds[1]);
        EXPECT_EQ(test::run_in(dir, {"/proc/self/fd/" + std::to_string(fds[0]), "0", "A", "A", "-o", "PIPED.bin"})
                      .status,
                  0);
        close(fds[0]);
    }
    const std::vector<std::string> finished = {"CUT.HEX", "DONE.0.bin", "DONE.1.bin", "DONE.HEX", "PIPED.bin"};
    ASSERT_EQ(names_in(dir.path()), finished);

    // Then, in a fork of this process with all that behind it, a run waits
    // on a FIFO with its new image begun, and an interrupt stops it.
    const std::string fifo = dir.file("PROG.HEX");
    const std::string folder = dir.path();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto stopped_run = [fifo, folder] {
        std::thread([fifo, folder] {
            // Bounded, so that a run that never gets so far kills the fork
            // instead of hanging the test.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            int fd = -1;
            while ((fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const std::string begun = record(0, 0, {1, 2, 3});
            if (fd >= 0 && write(fd, begun.data(), begun.size()) < 0) kill(getpid(), SIGKILL);
            bool partial = false;
            while (!partial && std::chrono::steady_clock::now() < deadline) {
                for (const std::string& name : names_in(folder))
                    partial = partial || name.find("partial") != name.npos;
                if (!partial) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            kill(getpid(), partial ? SIGTERM : SIGKILL);
            std::this_thread::sleep_for(std::chrono::seconds(20));
            kill(getpid(), SIGKILL);
        }).detach();
        // Its messages go nowhere: the fork ends before anything it made
        // could be cleared away.
        std::FILE* quiet = std::fopen("/dev/null", "w");
        (void)run({fifo, "0", "0", "1", "-o", folder + "/PROG.bin"}, quiet, quiet);
    };
    // A fork that shares this process's state, the list of what an
    // interrupt removes among it, and the folder.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(stopped_run(), testing::KilledBySignal(SIGTERM), "");
    GTEST_FLAG_SET(death_test_style, style);
    std::vector<std::string> left = finished;
    left.push_back("PROG.HEX");
    EXPECT_EQ(names_in(dir.path()), left);
}

}  // namespace
}  // namespace zumarok
