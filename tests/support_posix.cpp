// Test helpers that differ by system: POSIX.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support.h"

namespace zumarok::test {

// The extern declaration in the header gives this constant external linkage; a namespace-scope
// const would otherwise be visible in this file alone.
const char* const NOT_RUN_HERE = "";

ProgramRun run_program(const TempDir& dir, const std::vector<std::string>& args, bool merged) {
    std::string command = "cd '" + dir.path() + "' &&";
    // Single quotes keep the shell from splitting or expanding a word, so only a single quote
    // inside one would break the command.
    for (const std::string& word : program_command()) command += " '" + word + "'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    // The order matters: standard error is pointed at wherever standard output goes at that
    // moment, so `> out` has to come first.
    command += merged ? " > out 2>&1" : " > out 2> err";
    const int raw = std::system(command.c_str());
    // The status is the shell's, which passes on the program's exit code; -1 means the shell
    // itself did not exit normally.
    ProgramRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, "", ""};
    if (dir.exists("out")) run.out = dir.read("out");
    if (dir.exists("err")) run.err = dir.read("err");
    return run;
}

int stop_midway(const TempDir& dir, const std::vector<std::string>& args, int signal, std::size_t partials,
                const TempDir* streams) {
    std::vector<std::string> words = test::program_command();
    for (const std::string& arg : args) words.push_back(arg);
    std::vector<char*> argv;
    // argv points into the strings of `words`, which must not change or go away before execv.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // Paths are built before vfork because the child borrows the parent's memory, and should not
    // allocate there, until it calls execv or _exit.
    const std::string where = dir.path();
    const std::string out_path = (streams != nullptr ? *streams : dir).file("out");
    const std::string err_path = (streams != nullptr ? *streams : dir).file("err");
    const pid_t pid = vfork();
    if (pid == 0) {
        if (chdir(where.c_str()) != 0) _exit(126);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        // A signal whose default dumps core leaves no core file behind.
        const struct rlimit no_core {};
        setrlimit(RLIMIT_CORE, &no_core);
        // execv does not search PATH, so the first word must be a usable path. If it fails, _exit
        // leaves without running the parent's exit handlers or flushing its streams.
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) return -1;
    // One limit of 20 seconds covers opening the FIFO, waiting for the images and waiting for the
    // program to end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int fd = -1;
    // A non-blocking open for writing fails while no reader has the FIFO open, so success shows
    // the program has reached its input. A blocking open could hang for good.
    while ((fd = open(dir.file("PROG.HEX").c_str(), O_WRONLY | O_NONBLOCK)) < 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (fd >= 0) {
        // One whole record, :080000000102030405060708D4, and no end of file: fd stays open until
        // the program has ended, so its input remains unfinished.
        const std::string begun = record(0, 0, {1, 2, 3, 4, 5, 6, 7, 8});
        (void)!write(fd, begun.data(), begun.size());
    }
    bool midway = false;
    while (fd >= 0 && !midway && std::chrono::steady_clock::now() < deadline) {
        std::size_t found = 0;
        for (const std::string& name : names_in(dir.path())) found += name.find("partial") != name.npos;
        // The count has to match exactly; having more or fewer such names keeps the loop polling.
        midway = found == partials;
        if (!midway) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Sent even if the halfway point was never reached, so that the child is still stopped and
    // reaped before -1 is returned.
    kill(pid, signal);
    int raw = 0;
    // WNOHANG gives 0 while the child runs, which lets the loop watch the deadline. Past it
    // SIGKILL, which cannot be caught, makes the blocking wait end.
    while (waitpid(pid, &raw, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &raw, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (fd >= 0) close(fd);
    return midway ? raw : -1;
}

std::string native_lines(const std::string& text) { return text; }

Simulator::Simulator(const TempDir& dir, const std::vector<std::string>& args)
    : memory_(dir.file("memory")), state_(dir.file("state")), log_(dir.file("log")) {
    // `in` feeds the simulator's standard input and `out` brings back its first line. An early
    // return leaves port_ empty and pid_ at -1, so the destructor has no process to stop.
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
    // The copies at 0 and 1 lose the close-on-exec flag and survive into the simulator. Actions
    // run in the order added, so the copies must precede the closes.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // A failed spawn leaves pid unspecified, hence the reset to -1.
    if (posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    pid_ = pid;
    close(in[0]);
    // Our copy of the write end must go before the read loop; otherwise a simulator that dies
    // without printing a line would never give end of file, and the loop would hang.
    close(out[1]);
    stdin_ = in[1];
    // The first line names the port.
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') port_ += c;
    close(out[0]);
}

Simulator::~Simulator() {
    if (stdin_ >= 0) close(stdin_);
    // The check matters, as kill with -1 would signal every process we may signal. Waiting
    // afterwards leaves no zombie.
    if (pid_ > 0) {
        kill(static_cast<pid_t>(pid_), SIGTERM);
        waitpid(static_cast<pid_t>(pid_), nullptr, 0);
    }
}

std::string Simulator::settled(const std::string& path) const {
    // Waits at most 300 times 10 ms, about 3 seconds, for the file to appear; if it never does,
    // the result is empty.
    for (int k = 0; k < 300 && !std::filesystem::exists(path); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Written to a new file and renamed, so whole once it is there; a
    // moment more for a second write after a second close.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return std::filesystem::exists(path) ? read_file(path) : std::string();
}

// Unlike settled, this does not wait: it returns whatever has been logged so far.
std::string Simulator::log() const { return std::filesystem::exists(log_) ? read_file(log_) : std::string(); }


}  // namespace zumarok::test
