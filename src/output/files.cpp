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

private:
    // Tells why the target `name` cannot be had.
    void refuse(const std::string& name, TargetStatus status, const Target& target,
                const std::vector<sys::FileId>& opened, const std::string& input_name) const;

    const Console& console_;
    const Conversion conversion_;
    const std::size_t buffer_size_;
    std::vector<std::string> names_;
    std::vector<std::unique_ptr<Target>> targets_;
};

// Checks every file the image is written as, each against the input and
// the ones before it, and begins each beside its target.
bool ImageFiles::open(const sys::FileId& input, const std::string& input_name) {
    std::vector<sys::FileId> opened;
    for (const std::string& name : names_) {
        auto target = std::make_unique<Target>();
        const TargetStatus status = open_target(name, input, opened, *target);
        if (status != TargetStatus::OPENED) {
            refuse(name, status, *target, opened, input_name);
            return false;
        }
        opened.push_back(target->id());
        targets_.push_back(std::move(target));
    }
    return true;
}

void ImageFiles::refuse(const std::string& name, TargetStatus status, const Target& target,
                        const std::vector<sys::FileId>& opened, const std::string& input_name) const {
    console_.error("CAN'T OPEN TARGET FILE: %s\n", name.c_str());
    // A second line says why.
    if (status == TargetStatus::IS_INPUT) console_.error("IT IS THE INPUT FILE: %s\n", input_name.c_str());
    if (status == TargetStatus::IS_ANOTHER_TARGET) {
        const auto same = std::find(opened.begin(), opened.end(), target.id()) - opened.begin();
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
        const bool verified = verify_output(console_, target.name(), target.unfinished(),
                                            static_cast<std::int64_t>(size), written.sum, buffer_size_);
        sound = written.ok && verified && sound;
    }
    return sound;
}

// Gives every verified file its name.
bool ImageFiles::commit() {
    for (const auto& target : targets_)
        if (!commit_target(console_, *target)) return false;
    return true;
}

}  // namespace

std::unique_ptr<Output> make_image_files(const Console& console, const std::string& name,
                                         const Conversion& conversion, std::size_t buffer_size) {
    return std::make_unique<ImageFiles>(console, name, conversion, buffer_size);
}

}  // namespace zumarok
