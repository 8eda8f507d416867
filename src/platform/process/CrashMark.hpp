#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Leaves a file behind when the process dies of a fault of its own (a bad access, an abort, an
// uncaught exception), so that the next start can tell such a death from a kill or a power cut,
// which leave none. The file holds the note of the thread that faulted, if it had one.
namespace CrashMark {

// Installs the handlers for the whole process and covers the calling thread; `path` is created
// when the process faults. Called once, early.
void arm(const std::string& path);
// Gives the calling thread a stack of its own for the handler, so that a thread that overflows
// its stack still leaves the mark.
void coverThisThread();
// Gives the thread back the stack it had before, for a thread that ends before the process: what
// freed that stack at the thread's end may not free ours.
void uncoverThisThread();
// What the calling thread works on, written into the mark as `subject` "|" `at` if it faults
// now; `subject` must stay valid until the note is replaced or cleared.
void note(std::string_view subject, std::uint64_t at);
void clearNote();

}  // namespace CrashMark
