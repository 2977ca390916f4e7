// The image's files: one, or one for each bank and each byte lane of a
// wide bus. What they hold is the built image taken through one order of
// steps: mirrored to fill the chips, its checksum written, its byte order
// swapped, split into banks and lanes.
#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "output/layout.h"
#include "output/output.h"

namespace zumarok {

namespace {

// One lane of the image, taken a chunk at a time as its file is written.
class LaneSource final : public ByteSource {
public:
    LaneSource(std::span<const unsigned char> image, const Conversion& conversion, int lane)
        : image_(image), conversion_(conversion), lane_(lane) {}
    std::size_t size() const override { return image_.size() / static_cast<std::size_t>(conversion_.lanes); }
    std::span<const unsigned char> piece(std::size_t first, std::span<unsigned char> room) const override {
        take_lane(image_, conversion_.lanes, conversion_.lane_width, lane_, first, room);
        return room;
    }

private:
    std::span<const unsigned char> image_;
    const Conversion& conversion_;
    int lane_;
};

// The 16-bit sum of a file's bytes taken as little-endian words, as device
// programmers show it for a 16-bit part.
std::uint16_t word_sum(const ByteSource& source) {
    unsigned char chunk[64 * 1024];
    std::uint32_t sum = 0;
    std::size_t at = 0;
    for (std::size_t first = 0; first < source.size();) {
        const std::span<const unsigned char> part =
            source.piece(first, std::span<unsigned char>(chunk, std::min(sizeof chunk, source.size() - first)));
        for (const unsigned char byte : part) sum += at++ % 2 == 0 ? byte : static_cast<std::uint32_t>(byte) << 8;
        first += part.size();
    }
    return static_cast<std::uint16_t>(sum);
}

class ImageFiles final : public Output {
public:
    ImageFiles(const Console& console, const std::string& name, const Conversion& conversion, const ChipSet& chips,
               std::size_t built, std::size_t buffer_size)
        : console_(console), conversion_(conversion), chips_(chips), built_(built), buffer_size_(buffer_size) {
        for (int bank = 0; bank < conversion.banks; ++bank) {
            for (int lane = 0; lane < conversion.lanes; ++lane) {
                if (conversion.banks == 1) {
                    names_.push_back(conversion.lanes == 1 ? name : make_lane_name(name, lane));
                } else {
                    names_.push_back(make_bank_name(name, bank, conversion.lanes == 1 ? -1 : lane));
                }
            }
        }
    }

    bool open(const sys::FileId& input, const std::string& input_name) override;
    bool write(std::span<unsigned char> image) override;
    bool commit() override;
    std::string unchanged() const override;
    std::vector<std::string> names() const override { return names_; }

private:
    void mirror(std::span<unsigned char> image) const;
    void write_checksum(std::span<unsigned char> image) const;
    // What the report says of each file after its size: the part, and how
    // often the image repeats in it.
    std::string about(std::size_t image_size) const;
    // Tells why the target `name` cannot be had.
    void refuse(const std::string& name, TargetStatus status, const Target& target,
                const std::vector<TargetPlace>& opened, const std::string& input_name) const;
    bool commit_all();

    const Console& console_;
    const Conversion conversion_;
    const ChipSet chips_;
    const std::size_t built_;
    const std::size_t buffer_size_;
    std::vector<std::string> names_;
    std::vector<std::unique_ptr<Target>> targets_;
    // Held from the checks to the last rename where there are several
    // files, so that two runs on one set of files cannot mix them.
    sys::FolderLock lock_;
};

// Checks every file the image is written as, each against the input and
// the ones before it, and begins each beside its target.
bool ImageFiles::open(const sys::FileId& input, const std::string& input_name) {
    // A lock that cannot be had (a file system without locks) is no reason
    // to refuse the run.
    if (names_.size() > 1) (void)lock_.take(names_[0]);
    // An interrupt from the first new file on says what it leaves as it was.
    sys::hold_interrupts();
    std::vector<TargetPlace> opened;
    bool sound = true;
    for (const std::string& name : names_) {
        auto target = std::make_unique<Target>();
        const TargetStatus status = open_target(name, input, opened, *target);
        if (status != TargetStatus::OPENED) {
            refuse(name, status, *target, opened, input_name);
            sound = false;
            break;
        }
        opened.push_back(target->place());
        targets_.push_back(std::move(target));
    }
    if (sound) sys::set_interrupt_words("\nINTERRUPTED: " + unchanged() + "\n");
    sys::release_interrupts();
    return sound;
}

void ImageFiles::refuse(const std::string& name, TargetStatus status, const Target& target,
                        const std::vector<TargetPlace>& opened, const std::string& input_name) const {
    console_.error("CAN'T OPEN TARGET FILE: %s\n", name.c_str());
    // A second line says why.
    if (status == TargetStatus::IS_INPUT) console_.error("IT IS THE INPUT FILE: %s\n", input_name.c_str());
    if (status == TargetStatus::IS_ANOTHER_TARGET) {
        const auto same = std::find(opened.begin(), opened.end(), target.place()) - opened.begin();
        console_.error("IT IS ALSO THE TARGET FILE %s\n", names_[static_cast<std::size_t>(same)].c_str());
    }
    if (status == TargetStatus::NOT_A_FILE) console_.error("IT IS A DEVICE OR A PIPE, NOT A DISK FILE\n");
    if (status == TargetStatus::CANT_OPEN) tell_why(console_, sys::last_failure());
}

// Repeats the built image to fill the chips.
void ImageFiles::mirror(std::span<unsigned char> image) const {
    for (std::size_t at = built_; at < image.size(); at += built_)
        std::memcpy(image.data() + at, image.data(), std::min(built_, image.size() - at));
}

// Writes the checksum into the image, which is then what the processor
// reads, and tells what it covers.
void ImageFiles::write_checksum(std::span<unsigned char> image) const {
    const ChecksumRequest& request = *chips_.checksum;
    const std::uint32_t value = apply_checksum(request, image);
    const auto [from, to] = checksum_range(request, image.size());
    const char* order = checksum_order(request.kind);
    console_.print("\nCHECKSUM %s%s%s%s OF IMAGE OFFSETS %" PRIX64 "-%" PRIX64 ": %0*" PRIX32 ", WRITTEN AT %" PRIX64 ".",
                   checksum_name(request.kind), order != nullptr ? ", " : "", order != nullptr ? order : "",
                   order != nullptr ? "," : "",
                   static_cast<std::uint64_t>(from), static_cast<std::uint64_t>(to), 2 * checksum_width(request.kind),
                   value, static_cast<std::uint64_t>(request.offset));
}

std::string ImageFiles::about(std::size_t image_size) const {
    std::string text;
    if (chips_.chip != nullptr) text += std::string(", FOR A ") + chips_.chip->name;
    // How often the image repeats in each file's bank.
    const std::size_t bank = image_size / static_cast<std::size_t>(conversion_.banks);
    if (chips_.mirror && built_ < bank) text += ", MIRRORED " + std::to_string(bank / built_) + " TIMES";
    return text;
}

// Lays the image out as its files ask and writes and verifies every file.
bool ImageFiles::write(std::span<unsigned char> image) {
    if (chips_.mirror) mirror(image);
    if (chips_.checksum) write_checksum(image);
    if (conversion_.swap > 1) swap_groups(image, conversion_.swap);
    const int banks = conversion_.banks;
    const int lanes = conversion_.lanes;
    const std::size_t bank_size = image.size() / static_cast<std::size_t>(banks);
    // A word sum for every file of a 16-bit part, or of a lane two bytes
    // wide.
    const bool words = (chips_.chip != nullptr && chips_.chip->width == 2 && lanes == 1) ||
                       (lanes > 1 && conversion_.lane_width == 2);
    const std::string said = about(image.size());
    bool sound = true;
    for (std::size_t k = 0; k < targets_.size(); ++k) {
        Target& target = *targets_[k];
        const int bank = static_cast<int>(k) / lanes;
        const int lane = static_cast<int>(k) % lanes;
        const std::span<const unsigned char> part = image.subspan(static_cast<std::size_t>(bank) * bank_size, bank_size);
        if (banks > 1 || lanes > 1)
            console_.print("%s", file_line(banks, bank, static_cast<unsigned long long>(bank) * bank_size, lanes,
                                           lanes > 1 ? conversion_.lane_width : 1, lane)
                                     .c_str());
        const SpanSource whole(part);
        const LaneSource one_lane(part, conversion_, lane);
        const ByteSource& source = lanes == 1 ? static_cast<const ByteSource&>(whole) : one_lane;
        const Written written = write_image(console_, target, source, said);
        target.set_written(static_cast<std::int64_t>(source.size()), written.sum);
        const bool verified = verify_output(console_, target.name(), target.unfinished(),
                                            static_cast<std::int64_t>(source.size()), written.sum, buffer_size_);
        if (verified && words)
            console_.print("\nWORD SUM OF %s: %04X (16-BIT LITTLE-ENDIAN WORDS)", target.name().c_str(),
                           unsigned{word_sum(source)});
        sound = written.ok && verified && sound;
    }
    return sound;
}

// Gives every verified file its name: one in a step, several together.
bool ImageFiles::commit() {
    if (targets_.size() == 1) return commit_target(console_, *targets_[0], buffer_size_);
    // No interrupt can come between two renames.
    sys::hold_interrupts();
    const bool committed = commit_all();
    sys::release_interrupts();
    return committed;
}

// Gives every file its name, each old file kept (under a second name, or
// as a copy where it is written in place) until all have succeeded; where
// one fails, every name gets back what it held, and a name that held
// nothing holds nothing again.
bool ImageFiles::commit_all() {
    std::size_t k = 0;
    for (; k < targets_.size(); ++k) {
        Target& target = *targets_[k];
        tell_in_place(console_, target);
        if (!target.keep_old() || !target.commit()) {
            tell_cant_write(console_, target);
            break;
        }
        if (target.in_place() != nullptr &&
            !verify_output(console_, target.name(), target.resolved(), target.size(), target.sum(), buffer_size_))
            break;
    }
    const bool sound = k == targets_.size();
    for (std::size_t j = 0; j < targets_.size(); ++j) {
        if (sound) {
            targets_[j]->drop_old();
        } else if (j <= k) {
            targets_[j]->put_back();
        }
    }
    return sound;
}

std::string ImageFiles::unchanged() const {
    std::vector<std::string> held;
    for (const auto& target : targets_)
        if (target->replaces()) held.push_back(target->name());
    if (held.empty()) return "NO FILE WAS WRITTEN";
    std::string words = "NO FILE WAS REPLACED: ";
    for (std::size_t k = 0; k < held.size(); ++k) {
        if (k > 0) words += k + 1 == held.size() ? " AND " : ", ";
        words += held[k];
    }
    return words + (held.size() == 1 ? " IS AS IT WAS" : " ARE AS THEY WERE");
}

}  // namespace

std::unique_ptr<Output> make_image_files(const Console& console, const std::string& name,
                                         const Conversion& conversion, const ChipSet& chips, std::size_t built,
                                         std::size_t buffer_size) {
    return std::make_unique<ImageFiles>(console, name, conversion, chips, built, buffer_size);
}

}  // namespace zumarok
