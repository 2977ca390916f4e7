// The image's files: one, or one for each byte lane of a wide bus.
#include <algorithm>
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

class ImageFiles final : public Output {
public:
    ImageFiles(const Console& console, const std::string& name, const Conversion& conversion, std::size_t buffer_size)
        : console_(console), conversion_(conversion), buffer_size_(buffer_size) {
        if (conversion.lanes == 1) {
            names_.push_back(name);
        } else {
            for (int lane = 0; lane < conversion.lanes; ++lane) names_.push_back(make_lane_name(name, lane));
        }
    }

    bool open(const sys::FileId& input, const std::string& input_name) override;
    bool write(std::span<unsigned char> image) override;
    bool commit() override;
    std::string unchanged() const override;

private:
    // Tells why the target `name` cannot be had.
    void refuse(const std::string& name, TargetStatus status, const Target& target,
                const std::vector<TargetPlace>& opened, const std::string& input_name) const;
    bool commit_all();

    const Console& console_;
    const Conversion conversion_;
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

// Lays the image out as its files ask (the byte order swapped, split into
// lanes), and writes and verifies every file.
bool ImageFiles::write(std::span<unsigned char> image) {
    if (conversion_.swap > 1) swap_groups(image, conversion_.swap);
    bool sound = true;
    for (std::size_t k = 0; k < targets_.size(); ++k) {
        Target& target = *targets_[k];
        if (conversion_.lanes > 1)
            console_.print("%s", lane_line(conversion_.lanes, conversion_.lane_width, static_cast<int>(k)).c_str());
        const Written written = conversion_.lanes == 1
                                    ? write_image(console_, target, SpanSource(image))
                                    : write_image(console_, target, LaneSource(image, conversion_, static_cast<int>(k)));
        const std::size_t size = image.size() / targets_.size();
        target.set_written(static_cast<std::int64_t>(size), written.sum);
        const bool verified = verify_output(console_, target.name(), target.unfinished(),
                                            static_cast<std::int64_t>(size), written.sum, buffer_size_);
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
        if (target.in_place() != nullptr)
            console_.error("\n%s IS WRITTEN IN PLACE: %s\n", target.name().c_str(), target.in_place());
        if (!target.keep_old() || !target.commit()) {
            console_.error("\nCAN'T WRITE OUTPUT FILE: %s", target.name().c_str());
            tell_why(console_, sys::last_failure());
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
                                         const Conversion& conversion, std::size_t buffer_size) {
    return std::make_unique<ImageFiles>(console, name, conversion, buffer_size);
}

}  // namespace zumarok
