#include "platform/CrashMark.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

char markPath[4096];

constexpr std::size_t altStackSize = 64 * 1024;
std::mutex stacksLock;
std::vector<std::unique_ptr<char[]>> stacks;  // one per covered thread, for the life of the process

// Only calls that are safe in a signal handler: open, close, raise.
void onFault(int signal) {
    const int fd = ::open(markPath, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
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
    ::sigaltstack(&alternate, nullptr);
}
