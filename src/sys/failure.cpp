// The words a run gives for a failure, the same on every system.
#include <cctype>

#include "sys/sys.h"

namespace zumarok::sys {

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
        case Cause::OTHER:
            break;
    }
    std::string text = failure.text;
    // The system's words end some texts with a full stop or a line end.
    while (!text.empty() && (text.back() == '.' || text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text.empty() ? "UNKNOWN ERROR" : text;
}

}  // namespace zumarok::sys
