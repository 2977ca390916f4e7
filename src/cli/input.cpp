/*
 * Turns parsed options into a plan and gives the conversion its input, one pass at a time. begin()
 * opens and identifies the input and settles its format; each pass then starts with open_pass(),
 * the first on the stream that begin() left open, later ones on a reopened one. Input that cannot
 * be opened again is copied to a temporary file during the first pass. The first failure is kept
 * in the object, and every later open_pass() returns false.
 */
#include "cli/plan.h"
#include "sys/sys.h"

namespace zumarok {

namespace {
// Only the first character counts: "A000" is automatic, while "0A000" is read as an address.
bool is_automatic(const std::string& text) { return !text.empty() && (text[0] == 'A' || text[0] == 'a'); }
}  // namespace

// The caller must have checked that there are four arguments, as they are indexed here without a
// test.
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
    plan.chips = options.chips;
    plan.strict = options.strict;
    if (options.upload_given) plan.upload = options.upload;
    plan.buffer_size = buffer_size;
    return plan;
}

Input::Input(const Plan& plan) : plan_(plan), stream_(plan.buffer_size) {}

Input::~Input() {
    // Both handles are closed before the removal, because Windows may refuse to delete a file that
    // is still open.
    stream_.close();
    copy_file_.close();
    if (copy_.empty()) return;
    (void)sys::remove(copy_.c_str());
    sys::forget_on_interrupt(copy_);
}

void Input::begin() {
    const Mode mode = plan_.named_format ? record_format(*plan_.named_format).mode : Mode::TEXT;
    sys::File file = plan_.input_name == "-" ? sys::standard_input() : sys::open_read(plan_.input_name.c_str());
    sys::FileInfo info;
    if (!file.is_open() || !sys::identify(file, info)) {
        fail(sys::last_failure(), false);
        return;
    }
    bool opened;
    // The standard input cannot be opened again by a name, whatever it is.
    if (plan_.several_passes() && (info.kind == sys::Kind::PIPE || plan_.input_name == "-")) {
        // A pipe cannot be read twice: the first pass copies it for the
        // others, readable by its owner alone.
        copy_file_ = sys::create_new(sys::temp_folder() + "zumarok-input-", copy_, 0600);
        if (!copy_file_.is_open()) {
            // With the name cleared, the destructor does not try to remove a file that was not
            // created.
            copy_.clear();
            fail(sys::last_failure(), false);
            return;
        }
        opened = stream_.open_copying(std::move(file), info, mode, plan_.input_name, copy_file_);
    } else {
        opened = stream_.open(std::move(file), info, mode, plan_.input_name);
    }
    if (!opened) {
        fail(stream_.failure(), false);
        return;
    }
    id_ = stream_.id();
    // A text file names its format by its first character; the blanks and
    // line ends before it are blanks to either format.
    format_ = plan_.named_format ? *plan_.named_format : format_named_by(stream_.peek_significant());
    stream_.set_reach(record_format(format_).reach);
}

void Input::fail(const sys::Failure& failure, bool reading) {
    failed_ = true;
    failed_reading_ = reading;
    failure_ = failure;
}

bool Input::tell_failure(const Console& console) const {
    if (!failed_) return true;
    if (failed_reading_) {
        console.error("\nPROBLEM READING INPUT FILE: %s\n", plan_.input_name.c_str());
    } else {
        console.error("CAN'T OPEN INPUT FILE: %s\n", plan_.input_name.c_str());
    }
    tell_why(console, failure_);
    return false;
}

// A null `console` keeps a failure silent; tell_failure() can still report it later.
bool Input::open_pass(Diagnostics& diagnostics, const Console* console) {
    if (!first_ && !failed_) {
        const Mode mode = record_format(format_).mode;
        bool opened;
        if (copy_file_.is_open()) {
            // The copy holds what the first pass read; the pipe the rest.
            if (stream_.copy_failed()) {
                fail(stream_.copy_failure(), true);
            } else if (!copy_file_.close()) {
                // Closing can bring out a write error that buffering had held back, so its result
                // counts as a failure of the copy.
                fail(sys::last_failure(), true);
            }
            sys::File rest = stream_.take_rest();
            opened = !failed_ && stream_.open_chained(copy_.c_str(), std::move(rest), mode, plan_.input_name);
        } else {
            // The second pass closed copy_file_, so a third one comes here and opens the copy by
            // its name; without a copy, the input itself is reopened.
            opened = stream_.open(copy_.empty() ? plan_.input_name.c_str() : copy_.c_str(), mode, plan_.input_name);
        }
        // A copy failure recorded above is not overwritten by the stream's own.
        if (!opened && !failed_) fail(stream_.failure(), false);
    }
    if (failed_) return console == nullptr ? false : tell_failure(*console);
    first_ = false;
    stream_.set_reach(record_format(format_).reach);
    stream_.report_to(diagnostics);
    return true;
}

}  // namespace zumarok
