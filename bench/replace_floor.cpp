// A reference floor for the benchmark, not part of the product: only the
// I/O of a safe replacement. It reads the input whole, writes SIZE bytes of
// it (zeros past its end) to a new file beside OUTPUT, reads that file back
// and renames it over OUTPUT. For a binary input of the image's size this
// is copying the file and reading it back.
//
//   replace_floor INPUT OUTPUT SIZE     (SIZE in bytes)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::size_t size = std::strtoul(argv[3], nullptr, 10);
    const int in = open(argv[1], O_RDONLY);
    struct stat st {};
    if (in < 0 || fstat(in, &st) != 0) return 1;
    std::vector<unsigned char> text(static_cast<std::size_t>(st.st_size));
    for (std::size_t got = 0; got < text.size();) {
        const ssize_t n = read(in, text.data() + got, text.size() - got);
        if (n <= 0) return 1;
        got += static_cast<std::size_t>(n);
    }
    close(in);
    std::vector<unsigned char> image(size, 0);
    for (std::size_t i = 0; i < size && i < text.size(); ++i) image[i] = text[i];
    const std::string partial = std::string(argv[2]) + ".partial";
    const int out = open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (out < 0 || write(out, image.data(), size) != static_cast<ssize_t>(size) || close(out) != 0) return 1;
    const int back = open(partial.c_str(), O_RDONLY);
    unsigned sum = 0;
    std::vector<unsigned char> chunk(64 * 1024);
    for (ssize_t n; (n = read(back, chunk.data(), chunk.size())) > 0;)
        for (ssize_t i = 0; i < n; ++i) sum += chunk[static_cast<std::size_t>(i)];
    close(back);
    if (std::rename(partial.c_str(), argv[2]) != 0) return 1;
    return sum == 0xFFFFFFFFu ? 3 : 0;
}
