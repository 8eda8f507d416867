#include "platform/process/CrashMark.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

char markPath[4096];

constexpr std::size_t altStackSize = 64 * 1024;
std::mutex stacksLock;
std::vector<std::unique_ptr<char[]>> stacks;  // one per covered thread, until it is uncovered
// The covered thread's own stack and the one it had before.
thread_local char* ownStack = nullptr;
thread_local stack_t previousStack{};

// The calling thread's note; plain values, so that the handler reads them safely.
thread_local const char* noteSubject = nullptr;
thread_local std::size_t noteSize = 0;
thread_local std::uint64_t noteAt = 0;

// "path|position" in one write; a short one (a full disk) is emptied, as a cut-off number would
// name a wrong record: an empty note names none.
void writeNote(int fd) {
    char note[sizeof markPath + 24];
    if (!noteSubject || noteSize + 21 > sizeof note) return;
    std::memcpy(note, noteSubject, noteSize);
    char digits[20];
    std::size_t n = sizeof digits;
    std::uint64_t at = noteAt;
    do digits[--n] = char('0' + at % 10);
    while ((at /= 10) != 0);
    std::size_t size = noteSize;
    note[size++] = '|';
    std::memcpy(note + size, digits + n, sizeof digits - n);
    size += sizeof digits - n;
    if (::write(fd, note, size) != ssize_t(size)) (void)!::ftruncate(fd, 0);
}

// Only calls that are safe in a signal handler: open, write, ftruncate, close, raise.
void onFault(int signal) {
    const int fd = ::open(markPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        writeNote(fd);
        ::close(fd);
    }
    ::raise(signal);  // the default action again (SA_RESETHAND): the process ends as it would have
}

}  // namespace

void CrashMark::arm(const std::string& path) {
    if (path.size() >= sizeof markPath) return;
    std::memcpy(markPath, path.c_str(), path.size() + 1);
    struct sigaction action {};
    action.sa_handler = onFault;
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) ::sigaction(signal, &action, nullptr);
    coverThisThread();
}

void CrashMark::coverThisThread() {
    std::lock_guard guard(stacksLock);
    auto& stack = stacks.emplace_back(std::make_unique<char[]>(altStackSize));
    stack_t alternate{};
    alternate.ss_sp = stack.get();
    alternate.ss_size = altStackSize;
    ::sigaltstack(&alternate, &previousStack);
    ownStack = stack.get();
}

void CrashMark::uncoverThisThread() {
    if (!ownStack) return;
    ::sigaltstack(&previousStack, nullptr);
    std::lock_guard guard(stacksLock);
    std::erase_if(stacks, [](const auto& stack) { return stack.get() == ownStack; });
    ownStack = nullptr;
}

void CrashMark::note(std::string_view subject, std::uint64_t at) {
    noteSubject = subject.data();
    noteSize = subject.size();
    noteAt = at;
}

void CrashMark::clearNote() { noteSubject = nullptr; }
