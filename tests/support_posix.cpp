// Test helpers that differ by system: POSIX.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support.h"

namespace zumarok::test {

const char* const NOT_RUN_HERE = "";

ProgramRun run_program(const TempDir& dir, const std::vector<std::string>& args, bool merged) {
    std::string command = "cd '" + dir.path() + "' &&";
    for (const std::string& word : program_command()) command += " '" + word + "'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    command += merged ? " > out 2>&1" : " > out 2> err";
    const int raw = std::system(command.c_str());
    ProgramRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, "", ""};
    if (dir.exists("out")) run.out = dir.read("out");
    if (dir.exists("err")) run.err = dir.read("err");
    return run;
}

std::string native_lines(const std::string& text) { return text; }

Simulator::Simulator(const TempDir& dir, const std::vector<std::string>& args)
    : memory_(dir.file("memory")), state_(dir.file("state")), log_(dir.file("log")) {
    int in[2];
    int out[2];
    // Our ends of the pipes reach no other program the tests start.
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    std::vector<std::string> words = {"python3", ZUMAROK_DEVICES_DIR "/serial_sim.py"};
    words.insert(words.end(), args.begin(), args.end());
    for (const std::string& word :
         {std::string("--memory"), memory_, std::string("--state"), state_, std::string("--log"), log_})
        words.push_back(word);
    // A test that dies leaves no simulator behind; one may ask for less.
    if (std::find(args.begin(), args.end(), "--lifetime") == args.end())
        words.insert(words.end(), {"--lifetime", "60"});
    // Spawned, not forked: a forked child of a program under qemu-user can
    // hang before it runs anything.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    pid_ = pid;
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    // The first line names the port.
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') port_ += c;
    close(out[0]);
}

Simulator::~Simulator() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0) {
        kill(static_cast<pid_t>(pid_), SIGTERM);
        waitpid(static_cast<pid_t>(pid_), nullptr, 0);
    }
}

std::string Simulator::settled(const std::string& path) const {
    for (int k = 0; k < 300 && !std::filesystem::exists(path); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Written to a new file and renamed, so whole once it is there; a
    // moment more for a second write after a second close.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return std::filesystem::exists(path) ? read_file(path) : std::string();
}

std::string Simulator::log() const { return std::filesystem::exists(log_) ? read_file(log_) : std::string(); }


}  // namespace zumarok::test
