#include "platform/process/CrashMark.hpp"

#include "TempDir.hpp"
#include "FileText.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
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

TEST(CrashMarkDeathTest, AFaultLeavesTheMarkWithTheFaultingThreadsNoteAndAKillNone) {
    struct Case {
        const char* name;
        std::function<void()> death;
        int signal;
        std::optional<std::string> mark;
    };
    static const std::string subject = "/logs/a.jsonl";
    const std::vector<Case> cases = {
        {"abort", [] { std::abort(); }, SIGABRT, ""},
        {"abort with a note", [] { CrashMark::note(subject, 1234), std::abort(); }, SIGABRT, subject + "|1234"},
        {"abort at 0", [] { CrashMark::note(subject, 0), std::abort(); }, SIGABRT, subject + "|0"},
        {"abort after the note was cleared", [] { CrashMark::note(subject, 7), CrashMark::clearNote(), std::abort(); },
         SIGABRT, ""},
        {"another thread's note",
         [] {
             CrashMark::note(subject, 5);
             std::thread([] { CrashMark::note("/other", 18446744073709551615ull), std::abort(); }).join();
         },
         SIGABRT, "/other|18446744073709551615"},
        {"a thread's stack overflows",
         [] { std::thread([] { CrashMark::coverThisThread(), CrashMark::note(subject, 9), std::exit(overflow(0)); }).join(); },
         SIGSEGV, subject + "|9"},
        {"a note cut short (a full disk: the file may grow by three bytes past the path)",
         [] {
             const rlimit limit{subject.size() + 3, subject.size() + 3};
             ::setrlimit(RLIMIT_FSIZE, &limit);
             std::signal(SIGXFSZ, SIG_IGN);
             CrashMark::note(subject, 12345), std::abort();
         },
         SIGABRT, ""},
        {"killed", [] { CrashMark::note(subject, 3), ::raise(SIGKILL); }, SIGKILL, std::nullopt},
    };
    for (const auto& [name, death, signal, mark] : cases) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string markPath = dir.file("crashed");
        EXPECT_EXIT(
            {
                CrashMark::arm(markPath);
                death();
            },
            testing::KilledBySignal(signal), "");
        EXPECT_EQ(fileText(markPath), mark);
    }
}

// A thread that ends before the process gets its old stack back, so that whatever frees that
// stack at the thread's end (the address sanitizer does) never meets ours.
TEST(CrashMark, AnUncoveredThreadHasItsOldStackBack) {
    std::thread([] {
        stack_t before{}, covered{}, after{};
        ::sigaltstack(nullptr, &before);
        CrashMark::coverThisThread();
        ::sigaltstack(nullptr, &covered);
        CrashMark::uncoverThisThread();
        ::sigaltstack(nullptr, &after);
        EXPECT_NE(covered.ss_sp, before.ss_sp);
        EXPECT_EQ(after.ss_sp, before.ss_sp);
        EXPECT_EQ(after.ss_size, before.ss_size);
        EXPECT_EQ(after.ss_flags, before.ss_flags);
    }).join();
}

}  // namespace
