#include "platform/CrashMark.hpp"

#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

// Deeper than any thread's stack (ten million frames of a KiB); each frame keeps its bytes so
// none is folded away.
int overflow(int depth) {
    if (depth > 10'000'000) return 0;
    volatile char frame[1024];
    frame[0] = char(depth);
    return overflow(depth + 1) + frame[0];
}

TEST(CrashMarkDeathTest, AFaultLeavesTheMarkAndAKillNone) {
    struct Case {
        const char* name;
        std::function<void()> death;
        int signal;
        bool marked;
    };
    const std::vector<Case> cases = {
        {"abort", [] { std::abort(); }, SIGABRT, true},
        {"a thread's stack overflows",
         [] { std::thread([] { CrashMark::coverThisThread(), std::exit(overflow(0)); }).join(); }, SIGSEGV, true},
        {"killed", [] { ::raise(SIGKILL); }, SIGKILL, false},
    };
    for (const auto& [name, death, signal, marked] : cases) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string mark = dir.file("crashed");
        EXPECT_EXIT(
            {
                CrashMark::arm(mark);
                death();
            },
            testing::KilledBySignal(signal), "");
        EXPECT_EQ(std::filesystem::exists(mark), marked);
    }
}

}  // namespace
