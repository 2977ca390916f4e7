/*
 * Three passes share one input stream, and each must get it from `open_pass` before `read_records`
 * walks the records into a sink. The two scanning passes collect only the address span; the build
 * places the bytes and then reports on them. An automatic start goes into `placing`, which the
 * build reads, so the pass that sets it has to run before the build.
 */
#include "cli/passes.h"

#include <cinttypes>
#include <utility>

#include "cli/report.h"

namespace zumarok {

std::optional<std::int64_t> scan_image_size(const Plan& plan, const Conversion& conversion, Input& input,
                                            const Console& console, Placing& placing, bool& has_data) {
    ConsoleDiagnostics diagnostics(console, plan.input_name);
    if (!input.open_pass(diagnostics, &console)) return std::nullopt;
    console.print("\nREADING FILE TO DETERMINE SIZE.");
    SpanScanner scanner;
    if (read_records(input.stream(), diagnostics, scanner, conversion) != WalkResult::REACHED_END ||
        input.stream().read_failed())
        return std::nullopt;

    console.print("%s", record_format(conversion.format).report_name);
    has_data = scanner.span.has_data;
    // Set before the size is computed, since `image_size_for` measures the span from this start.
    if (plan.auto_start) placing.file_start = automatic_start(scanner.span.low);
    std::int64_t size = image_size_for(scanner.span, placing.file_start, placing.device_address);
    // Rounded up to what the lanes and the swap take whole.
    const int multiple = conversion.size_multiple();
    // With a multiple of 4, a size of 5 becomes (5 + 3) / 4 * 4 = 8. Zero and negative sizes pass
    // through unchanged for the caller to refuse.
    if (size > 0) size = (size + multiple - 1) / multiple * multiple;
    console.print("FILE SIZE=%" PRId64 ", or %sK.", size, format_kilobytes(size).c_str());
    return size;
}

void find_automatic_start(const Conversion& conversion, Input& input, Placing& placing) {
    SilentDiagnostics silent;
    SpanScanner scanner;
    // Failures stay silent here because the build opens the input again with a console.
    if (input.open_pass(silent, nullptr)) (void)read_records(input.stream(), silent, scanner, conversion);
    placing.file_start = automatic_start(scanner.span.low);
}

Built build_image(const Plan& plan, const Conversion& conversion, Input& input, const Console& console,
                  const Placing& placing, std::span<unsigned char> image, PlacedBytes placed, const MapLayout& map,
                  const Slot& slot) {
    Built built;
    ConsoleDiagnostics diagnostics(console, plan.input_name);
    if (!input.open_pass(diagnostics, &console)) return built;
    console.print("\nZUMAROK.EXE REPORTS ADDRESSES OF OBJECT CODE.");
    ImageBuilder builder(image, std::move(placed), placing.file_start, placing.device_address, conversion);
    built.read = read_records(input.stream(), diagnostics, builder, conversion) == WalkResult::REACHED_END &&
                 !input.stream().read_failed();
    if (built.read) print_address_report(console, builder.ranges());
    if (built.read && conversion.map) print_map(console, builder.placed(), map);
    // What a file that could not be read to its end placed says nothing.
    if (!input.stream().read_failed()) {
        // A walk that stops early without a read failure still gets these tallies, though no
        // address report or map.
        print_replaced(console, plan.input_name, builder.replaced());
        print_outside(console, plan.input_name, builder.outside());
    }
    input.stream().close();
    built.clean = !builder.any_record_fault();
    built.outside = builder.outside().bytes;
    built.replaced = builder.replaced().bytes;
    built.has_data = builder.ranges().source.has_data;
    built.high = builder.ranges().source.high;
    // The slot's offset counts in the mirrored files, but `placed` covers one copy. In an image of
    // 8192 bytes, offset 16383 with width 2 checks bytes 8191 and 0, hence one byte at a time. The
    // empty test keeps the modulo from dividing by zero.
    for (int k = 0; k < slot.width && !image.empty(); ++k) {
        const std::size_t at = static_cast<std::size_t>((slot.offset + static_cast<std::uint64_t>(k)) % image.size());
        built.in_slot += builder.placed().none(at, at + 1) ? 0 : 1;
    }
    return built;
}

}  // namespace zumarok
