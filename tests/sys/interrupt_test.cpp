// The list of what an interrupt removes holds every file of a run, however
// many: in a fork of this process, many new files and then a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support.h"
#include "sys/sys.h"

namespace zumarok {
namespace {

TEST(Interrupt, EveryNewFileIsRemoved) {
    if (*ZUMAROK_EMULATOR != '\0') GTEST_SKIP() << "the files are made in a fork of this process, which some "
                                                   "emulators hang";
    test::TempDir dir;
    const std::string prefix = dir.file("image-");
    const pid_t pid = fork();
    if (pid == 0) {
        // A pipe's copy, sixteen banks of eight lanes, and one forgotten.
        for (int k = 0; k < 130; ++k) {
            std::string path;
            if (!sys::create_new(prefix, path).is_open()) _exit(2);
            if (k == 7) sys::forget_on_interrupt(path);
        }
        raise(SIGTERM);
        _exit(3);
    }
    ASSERT_GT(pid, 0);
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGTERM) << raw;
    int left = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) left += entry.is_regular_file();
    EXPECT_EQ(left, 1);
}

}  // namespace
}  // namespace zumarok
