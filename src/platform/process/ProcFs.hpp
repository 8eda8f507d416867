#pragma once
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Facts about a process from /proc.
namespace ProcFs {

// Its command name (/proc/<pid>/comm), the kernel's own copy: unlike its arguments, read
// without touching the process's memory, which waits while the process is stuck in a page of a
// hung mount. Empty when gone.
std::string commandName(std::int32_t pid);
// Its command name, then its program's file name (the base name of the
// first argument, where Node programs put their title) when that differs; empty when gone.
std::vector<std::string> names(std::int32_t pid);
// The parent process; 0 when it cannot be read.
std::int32_t parent(std::int32_t pid);
// Whether the process has open the file this process has open as `descriptor`; nothing when its
// open files cannot be read (another user's process). Only the path each of its descriptors
// names is read, which asks nothing of that file's file system: a look at the file itself waits
// on it, as on a hung network or FUSE mount. One that names the same path is then looked at,
// on this file's own file system.
std::optional<bool> hasOpen(std::int32_t pid, int descriptor);

}  // namespace ProcFs
