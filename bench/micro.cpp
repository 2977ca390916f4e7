// Micro-benchmarks of the reader and the record walk, in bytes of hex text
// per second, on a dense generated file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "input/reader.h"
#include "image/image.h"

namespace {

using namespace zumarok;

// A temporary file of 64 K data bytes, 16 a record, removed at exit.
const std::string& dense_file(std::size_t* bytes) {
    static std::string path;
    static std::size_t size = 0;
    // The file is built on the first call only; later calls, from the other benchmarks, reuse the
    // same path and size.
    if (path.empty()) {
        char name[] = "/tmp/zumarok-micro-XXXXXX";
        const int fd = mkstemp(name);
        std::string text;
        char line[64];
        for (unsigned address = 0; address < 0x10000; address += 16) {
            // The checksum covers the count 16, both address bytes and the data; type 00 adds
            // nothing. For address 0 the sum reaches 1576, whose low byte is 28 hex, so the record
            // ends in D8. The outer mask below turns 0x100 into 00 when that low byte is zero.
            unsigned sum = 16 + (address >> 8) + (address & 0xFF);
            std::snprintf(line, sizeof line, ":10%04X00", address);
            text += line;
            for (unsigned i = 0; i < 16; ++i) {
                const unsigned byte = (address * 7 + i * 13) & 0xFF;
                std::snprintf(line, sizeof line, "%02X", byte);
                text += line;
                sum += byte;
            }
            std::snprintf(line, sizeof line, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
            text += line;
        }
        text += ":00000001FF\r\n";
        if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
        close(fd);
        path = name;
        size = text.size();
        // Registered after `path` is constructed, so the handler runs before the string is
        // destroyed.
        std::atexit([] { unlink(path.c_str()); });
    }
    *bytes = size;
    return path;
}

SilentDiagnostics SILENT;

void BM_ReadChar(benchmark::State& state) {
    std::size_t bytes = 0;
    const std::string& path = dense_file(&bytes);
    InputStream in;
    for (auto _ : state) {
        in.open(path.c_str(), Mode::TEXT);
        // The sum gives every character read a use, so the compiler cannot drop the loop.
        long sum = 0;
        for (int c; (c = in.read_char()) != END_OF_INPUT;) sum += c;
        benchmark::DoNotOptimize(sum);
    }
    // Counts hex text, not decoded data: 4096 records of 45 characters and a 13-character end
    // record, 184333 bytes a pass.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ReadChar);

void BM_WalkScan(benchmark::State& state) {
    std::size_t bytes = 0;
    const std::string& path = dense_file(&bytes);
    InputStream in;
    for (auto _ : state) {
        in.open(path.c_str(), Mode::TEXT);
        // A new scanner each pass, so no extent found earlier carries over.
        SpanScanner scanner;
        benchmark::DoNotOptimize(read_intel_hex(in, SILENT, scanner, Conversion{}));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WalkScan);

void BM_WalkBuild(benchmark::State& state) {
    std::size_t bytes = 0;
    const std::string& path = dense_file(&bytes);
    InputStream in;
    Image image;
    // Allocated once, outside the timed loop, and just large enough for the file's addresses 0 to
    // FFFF.
    image.allocate(0x10000, 0, 0x10000);
    for (auto _ : state) {
        in.open(path.c_str(), Mode::TEXT);
        // The builder takes this by move, so each pass needs a new one and its allocation is
        // timed.
        PlacedBytes placed;
        placed.allocate(image.span().size());
        ImageBuilder builder(image.span(), std::move(placed), 0, 0, Conversion{});
        benchmark::DoNotOptimize(read_intel_hex(in, SILENT, builder, Conversion{}));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WalkBuild);

}  // namespace

BENCHMARK_MAIN();
