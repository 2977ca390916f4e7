// Raw binary: byte i of the file is at the base address + i. The whole file
// is one record, handed on a buffer at a time.
#include <cstdint>

#include "input/source.h"

namespace zumarok {

namespace {
// The most handed on in one piece, which keeps a count in an int.
constexpr std::size_t PIECE = std::size_t{1} << 20;
constexpr std::uint64_t ADDRESS_END = std::uint64_t{1} << 32;
}  // namespace

WalkResult read_binary(InputStream& in, Diagnostics& diagnostics, RecordConsumer& consumer,
                       const Conversion& conversion) {
    const std::span<unsigned char> image = consumer.image();
    // Every piece is part of the one record that begins at the file's start.
    const RecordPlace where(in, 0);
    std::uint64_t address = conversion.base;
    const unsigned char* data = nullptr;
    for (std::size_t n; (n = in.peek_block(data)) != 0;) {
        if (n > PIECE) n = PIECE;
        // The bytes up to address FFFFFFFF are handed on, whatever pieces
        // the file is read in; a byte past it is a fault.
        const bool past = address + n > ADDRESS_END;
        if (past) n = static_cast<std::size_t>(ADDRESS_END - address);
        if (n > 0) {
            const int count = static_cast<int>(n);
            const Placement at = consumer.data_record(count, static_cast<std::uint32_t>(address), where);
            if (at.kind != Placement::Kind::SKIP) place_bytes(consumer, image, at, data, count, where);
            in.skip(n);
            address += n;
        }
        if (past) {
            diagnostics.atf(where.mark(), "THE FILE RUNS PAST ADDRESS FFFFFFFF FROM THE BASE %X",
                            static_cast<unsigned>(conversion.base));
            return WalkResult::WALK_FAILED;
        }
    }
    return WalkResult::REACHED_END;
}

}  // namespace zumarok
