// The words a run gives for a failure, the same on every system.
#include <cctype>
#include <cerrno>
#include <cstring>

#include "sys/sys.h"

namespace zumarok::sys {

// Error numbers become messages in two steps that share only the Failure value. The first step
// sorts the number into a cause and keeps the system's text beside it. The second picks fixed
// words by cause and turns to the kept text only for OTHER. Neither keeps any state, so a caller
// must pass errno in before another call changes it.
Failure failure_of_errno(int code) {
    Failure failure{Cause::OTHER, std::strerror(code)};
    switch (code) {
        case ENOENT:
            failure.cause = Cause::NO_SUCH_FILE;
            break;
        case EACCES:
        case EPERM:
            failure.cause = Cause::PERMISSION_DENIED;
            break;
        case EISDIR:
            failure.cause = Cause::IS_DIRECTORY;
            break;
        case ENODEV:
            failure.cause = Cause::IS_DEVICE;
            break;
        case EROFS:
            failure.cause = Cause::READ_ONLY_FILE_SYSTEM;
            break;
        // A disk quota that is used up counts as a full disk, on systems that have a number for
        // it.
        case ENOSPC:
#if defined(EDQUOT)
        case EDQUOT:
#endif
            failure.cause = Cause::NO_SPACE;
            break;
        case ENAMETOOLONG:
            failure.cause = Cause::NAME_TOO_LONG;
            break;
        case ENOTTY:
            failure.cause = Cause::NOT_A_SERIAL_PORT;
            break;
        // SerialPort::write passes this number in itself when its time limit runs out.
        case ETIMEDOUT:
            failure.cause = Cause::TIMED_OUT;
            break;
        case EFBIG:
            failure.cause = Cause::FILE_TOO_LARGE;
            break;
        default:
            break;
    }
    return failure;
}

// Without a default label, a compiler can warn when a new Cause has no words here.
std::string describe(const Failure& failure) {
    switch (failure.cause) {
        case Cause::NONE:
            return "";
        case Cause::NO_SUCH_FILE:
            return "NO SUCH FILE OR DIRECTORY";
        case Cause::PERMISSION_DENIED:
            return "PERMISSION DENIED";
        case Cause::IS_DIRECTORY:
            return "IT IS A DIRECTORY";
        case Cause::IS_DEVICE:
            return "IT IS A DEVICE, NOT A FILE";
        case Cause::READ_ONLY_FILE_SYSTEM:
            return "READ-ONLY FILE SYSTEM";
        case Cause::NO_SPACE:
            return "NO SPACE LEFT ON THE DISK";
        case Cause::NAME_TOO_LONG:
            return "FILE NAME TOO LONG";
        case Cause::FILE_TOO_LARGE:
            return "FILE TOO LARGE";
        case Cause::TIMED_OUT:
            return "IT TOOK NO MORE BYTES IN TIME";
        case Cause::NOT_A_SERIAL_PORT:
            return "IT IS NOT A SERIAL PORT";
        case Cause::OTHER:
            break;
    }
    std::string text = failure.text;
    // The system's words end some texts with a full stop or a line end.
    while (!text.empty() && (text.back() == '.' || text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    // The inner cast is needed because toupper is undefined for negative values other than EOF,
    // which a signed char above 127 would give.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text.empty() ? "UNKNOWN ERROR" : text;
}

}  // namespace zumarok::sys
