#pragma once
#include <string>

// Leaves a file behind when the process dies of a fault of its own (a bad access, an abort, an
// uncaught exception), so that the next start can tell such a death from a kill or a power cut,
// which leave none.
namespace CrashMark {

// Installs the handlers for the whole process and covers the calling thread; `path` is created
// when the process faults. Called once, early.
void arm(const std::string& path);
// Gives the calling thread a stack of its own for the handler, so that a thread that overflows
// its stack still leaves the mark.
void coverThisThread();

}  // namespace CrashMark
