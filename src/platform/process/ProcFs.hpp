#pragma once
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Facts about a process from /proc.
namespace ProcFs {

// Its command name (/proc/<pid>/comm), then its program's file name (the base name of the
// first argument, where Node programs put their title) when that differs; empty when gone.
std::vector<std::string> names(std::int32_t pid);
// The parent process; 0 when it cannot be read.
std::int32_t parent(std::int32_t pid);
// Whether the process has the file (`device` and `inode`) open; nothing when its open files
// cannot be read (another user's process).
std::optional<bool> hasOpen(std::int32_t pid, dev_t device, ino_t inode);

}  // namespace ProcFs
