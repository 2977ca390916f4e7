// Where a record source's findings go: the one place that turns them into
// the run's messages.
#pragma once

#include <string>

#include "base/compiler.h"
#include "console/console.h"

namespace zumarok {

// What a source and its reader find in the input: lines of the run's
// report, alerts, and faults or notes at a place in the file. A source only
// hands them on; the sink decides whether and how they are shown.
class Diagnostics {
public:
    // A line of the report on standard output, such as "\nDATA LOSS".
    virtual void report(const std::string& text) = 0;
    // A line on standard error that names no place.
    virtual void alert(const std::string& text) = 0;
    // A fault or a note at `where` in the input file.
    virtual void at(Location where, const std::string& text) = 0;
    // The file could not be read on: what was read before says nothing of
    // the rest, so this is the pass's last word.
    virtual void read_failed(const sys::Failure& failure) = 0;

    // The same three, formatted as printf does.
    void reportf(const char* format, ...) ZUMAROK_PRINTF(2, 3);
    void alertf(const char* format, ...) ZUMAROK_PRINTF(2, 3);
    void atf(Location where, const char* format, ...) ZUMAROK_PRINTF(3, 4);

protected:
    ~Diagnostics() = default;
};

// The sink of a run's passes: the report on standard output, the alerts and
// the location lines, which name the input as `name`, on standard error.
// After a read error it says nothing more: the faults a source finds where
// its input was cut short are not the file's.
class ConsoleDiagnostics final : public Diagnostics {
public:
    // `what` is how a read error names the file: "INPUT FILE".
    ConsoleDiagnostics(const Console& console, std::string name, const char* what = "INPUT FILE")
        : console_(console), name_(std::move(name)), what_(what) {}
    void report(const std::string& text) override;
    void alert(const std::string& text) override;
    void at(Location where, const std::string& text) override;
    void read_failed(const sys::Failure& failure) override;

private:
    const Console& console_;
    std::string name_;
    const char* what_;
    bool muted_ = false;
};

// The sink of a pass that only looks: it keeps nothing.
class SilentDiagnostics final : public Diagnostics {
public:
    void report(const std::string&) override {}
    void alert(const std::string&) override {}
    void at(Location, const std::string&) override {}
    void read_failed(const sys::Failure&) override {}
};

}  // namespace zumarok
