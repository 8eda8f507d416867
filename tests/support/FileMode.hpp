#pragma once
#include <string>
#include <sys/stat.h>

// The permission bits of the file or folder at `path` (following links); 0 when it is absent.
inline mode_t modeOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}
