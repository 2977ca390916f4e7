// The reader on a pipe, which cannot be read twice: drained to its end, and
// its lines counted as they pass for the location of a fault.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "input/reader.h"
#include "support.h"

namespace zumarok {
namespace {

using test::Capture;

constexpr int E = END_OF_INPUT;
const char* const FINISHED = "\nFINISHED READING INPUT FILE. ";

// A pipe holding `text` with its writing end closed, opened as a stream.
struct Pipe {
    explicit Pipe(const std::string& text) {
        EXPECT_EQ(pipe(fds), 0);
        EXPECT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fds[1]);
    }
    ~Pipe() { close(fds[0]); }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fds[0]); }
    int fds[2] = {-1, -1};
};

TEST(Pipe, DrainsToItsEnd) {
    // A pipe is read to its end so that its writer is not cut off; a
    // regular file may simply be closed.
    Pipe pipe(":00000001FF\n" + std::string(3000, 'x'));
    Capture capture;
    InputStream in(64);
    in.report_to(capture.diagnostics());
    ASSERT_TRUE(in.open(pipe.path().c_str(), Mode::TEXT));
    in.drain();
    EXPECT_EQ(in.read_char(), E);
    EXPECT_EQ(capture.out(), FINISHED);
    char left = 0;
    EXPECT_EQ(read(pipe.fds[0], &left, 1), 0) << "pipe not drained";
}

TEST(Pipe, FaultsAreLocatedAsTheLinesPass) {
    // Small enough for the pipe to hold it all.
    const std::string hex = std::string(5000, '\n') + "\r\n:0100000041BF\r\n" + std::string(50000, ' ');
    for (std::size_t buffer : {std::size_t{1}, std::size_t{3}, DEFAULT_BUFFER_SIZE}) {
        SCOPED_TRACE(buffer);
        Pipe pipe(hex);
        Capture capture;
        InputStream in(buffer);
    in.report_to(capture.diagnostics());
        ASSERT_TRUE(in.open(pipe.path().c_str(), Mode::TEXT));
        for (int i = 0; i < 5001; ++i) ASSERT_EQ(in.read_char(), '\n');
        ASSERT_EQ(in.read_char(), ':');
        const Location mark = in.locate(in.offset_back(1));
        EXPECT_EQ(mark.line, 5002u);
        EXPECT_EQ(mark.column, 1u);
        // The rest of the record and its line end, then 40000 spaces.
        for (int i = 0; i < 13 + 40000; ++i) (void)in.read_char();
        const Location far = in.locate(in.offset());
        EXPECT_EQ(far.line, 5003u);
        EXPECT_EQ(far.column, 40001u);
    }
}

}  // namespace
}  // namespace zumarok
