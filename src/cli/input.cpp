#include <vector>

#include "cli/plan.h"
#include "sys/sys.h"

namespace zumarok {

namespace {
bool is_automatic(const std::string& text) { return !text.empty() && (text[0] == 'A' || text[0] == 'a'); }
}  // namespace

Plan make_plan(const Options& options, std::size_t buffer_size) {
    Plan plan;
    plan.conversion = options.conversion;
    plan.named_format = options.format;
    if (options.format) plan.conversion.format = *options.format;
    plan.input_name = options.args[0];
    plan.device_text = options.args[1];
    plan.start_text = options.args[2];
    plan.size_text = options.args[3];
    plan.auto_start = is_automatic(plan.start_text);
    plan.auto_size = is_automatic(plan.size_text);
    plan.output_name = options.output ? *options.output : make_output_name(plan.input_name);
    plan.buffer_size = buffer_size;
    return plan;
}

Input::Input(const Plan& plan) : plan_(plan), stream_(plan.buffer_size), path_(plan.input_name) {}

Input::~Input() {
    stream_.close();
    if (copy_.empty()) return;
    (void)sys::remove(copy_.c_str());
    sys::forget_on_interrupt(copy_);
}

void Input::begin() {
    if (plan_.several_passes()) {
        // A pipe cannot be read twice: the passes read a copy of it.
        const sys::File file = sys::open_read(plan_.input_name.c_str());
        sys::FileInfo info;
        if (file.is_open() && sys::identify(file, info) && info.kind == sys::Kind::PIPE && !spool(file)) {
            failed_ = true;
            failure_ = sys::last_failure();
            return;
        }
    }
    const Mode mode = plan_.named_format ? record_format(*plan_.named_format).mode : Mode::TEXT;
    if (!stream_.open(path_.c_str(), mode, plan_.input_name)) {
        failed_ = true;
        failure_ = stream_.failure();
        return;
    }
    id_ = stream_.id();
    // A text file names its format by its first character; the blanks and
    // line ends before it are blanks to either format.
    format_ = plan_.named_format ? *plan_.named_format : format_named_by(stream_.peek_significant());
    stream_.set_reach(record_format(format_).reach);
}

// Copies the pipe `from` whole into a new temporary file, which the passes
// then read. False, with sys::last_failure() saying why, when it cannot.
bool Input::spool(const sys::File& from) {
    std::string path;
    sys::File copy = sys::create_new(sys::temp_folder() + "zumarok-input-", path);
    if (!copy.is_open()) return false;
    copy_ = path;
    std::vector<unsigned char> chunk(DEFAULT_BUFFER_SIZE);
    for (long long n; (n = sys::read(from, chunk.data(), chunk.size())) > 0;)
        if (!sys::write_all(copy, chunk.data(), static_cast<std::size_t>(n))) return false;
    if (!copy.close()) return false;
    path_ = path;
    return true;
}

bool Input::tell_failure(const Console& console) const {
    if (!failed_) return true;
    console.error("CAN'T OPEN INPUT FILE: %s\n", plan_.input_name.c_str());
    tell_why(console, failure_);
    return false;
}

bool Input::open_pass(Diagnostics& diagnostics, const Console* console) {
    if (failed_) return console == nullptr ? false : tell_failure(*console);
    if (!first_ && !stream_.open(path_.c_str(), record_format(format_).mode, plan_.input_name)) {
        if (console != nullptr) {
            console->error("CAN'T OPEN INPUT FILE: %s\n", plan_.input_name.c_str());
            tell_why(*console, stream_.failure());
        }
        return false;
    }
    first_ = false;
    stream_.set_reach(record_format(format_).reach);
    stream_.report_to(diagnostics);
    return true;
}

}  // namespace zumarok
