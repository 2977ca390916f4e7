// A reference floor for the benchmark, not part of the product: the least a
// converter of types 00, 01 and 02 can do. It reads the whole text at once,
// decodes hex pairs through a table and writes the image. No checks.
//
//   floor INPUT OUTPUT START SIZE     (START in hex, SIZE in bytes)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const long start = std::strtol(argv[3], nullptr, 16);
    const long size = std::strtol(argv[4], nullptr, 10);
    const int in = open(argv[1], O_RDONLY);
    struct stat st {};
    if (in < 0 || fstat(in, &st) != 0) return 1;
    std::vector<unsigned char> text(static_cast<std::size_t>(st.st_size) + 16, 0);
    for (std::size_t got = 0; got < static_cast<std::size_t>(st.st_size);) {
        const ssize_t n = read(in, text.data() + got, static_cast<std::size_t>(st.st_size) - got);
        if (n <= 0) return 1;
        got += static_cast<std::size_t>(n);
    }
    unsigned char digit[256] = {};
    for (int c = '0'; c <= '9'; ++c) digit[c] = static_cast<unsigned char>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) digit[c] = static_cast<unsigned char>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c) digit[c] = static_cast<unsigned char>(c - 'a' + 10);
    const auto pair = [&](const unsigned char* p) { return digit[p[0]] * 16 + digit[p[1]]; };

    std::vector<unsigned char> image(static_cast<std::size_t>(size), 0);
    long base = 0;
    const unsigned char* p = text.data();
    const unsigned char* end = p + st.st_size;
    while (p < end) {
        if (*p++ != ':') continue;
        const int count = pair(p);
        const long address = pair(p + 2) * 256 + pair(p + 4);
        const int type = pair(p + 6);
        p += 8;
        if (type == 1) break;
        if (type == 2) {
            base = (pair(p) * 256L + pair(p + 2)) * 16;
        } else {
            long index = base + address - start;
            for (int i = 0; i < count; ++i, ++index)
                if (index >= 0 && index < size)
                    image[static_cast<std::size_t>(index)] = static_cast<unsigned char>(pair(p + 2 * i));
        }
        p += 2 * count + 2;
    }
    const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || write(out, image.data(), image.size()) != static_cast<ssize_t>(image.size())) return 1;
    return close(out) == 0 ? 0 : 1;
}
