// How paths mark their directory part, for the names the program makes.
#pragma once

#include <cstddef>
#include <string>

#include "sys/sys.h"

namespace zumarok {

// '/' only, or also '\\' and a drive prefix such as "C:".
enum class PathStyle { POSIX, WINDOWS };
constexpr PathStyle NATIVE_PATHS = sys::WINDOWS_PATHS ? PathStyle::WINDOWS : PathStyle::POSIX;

// Where the file name in `path` begins.
inline std::size_t file_name_start(const std::string& path, PathStyle style) {
    const std::size_t slash = style == PathStyle::WINDOWS ? path.find_last_of("/\\") : path.rfind('/');
    if (slash != std::string::npos) return slash + 1;
    const bool drive = style == PathStyle::WINDOWS && path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return drive ? 2 : 0;
}

}  // namespace zumarok
