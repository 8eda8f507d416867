#include "platform/process/SpawnProcessRunner.hpp"

#include "TempDir.hpp"
#include "WaitUntil.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <cstdlib>
#include <future>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const std::string shell = "/bin/sh";
const std::string replacement = "\xEF\xBF\xBD";

// A script that runs while the file given as its first argument exists.
const std::string whileHeld = "while [ -e \"$1\" ]; do sleep 0.05; done";

struct ExitCase {
    std::string name;
    std::string path;
    std::vector<std::string> arguments;
    bool ok;
    std::string out;
};

class SpawnProcessRunnerTest : public ::testing::Test {
protected:
    SpawnProcessRunner runner;
    TempDir dir;
};

}  // namespace

TEST_F(SpawnProcessRunnerTest, ReportsSuccessOnlyForExitStatusZero) {
    const std::string plainFile = dir.write("not-executable", "#!/bin/sh\nexit 0\n");
    const std::vector<ExitCase> cases = {
        {"exit 0", shell, {"-c", "echo fine"}, true, "fine\n"},
        {"exit 1", shell, {"-c", "echo failed; exit 1"}, false, "failed\n"},
        {"killed by a signal", shell, {"-c", "kill -TERM $$"}, false, ""},
        {"missing program", dir.file("missing"), {}, false, ""},
        {"not executable", plainFile, {}, false, ""},
        {"a folder", dir.path(), {}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = runner.run(c.path, c.arguments);
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(runner.sh(c.path, c.arguments), c.ok);
    }
}

TEST_F(SpawnProcessRunnerTest, ArgumentsReachTheChildVerbatim) {
    const std::vector<std::string> arguments = {"-c", "printf '[%s]' \"$@\"", "sh", "a b", "$HOME", "'\";|&", ""};
    EXPECT_EQ(runner.run(shell, arguments).out, "[a b][$HOME]['\";|&][]");
}

TEST_F(SpawnProcessRunnerTest, CapturesBothStreamsInTheOrderWritten) {
    const auto result = runner.run(shell, {"-c", "echo one; echo two >&2; echo three; echo four >&2"});
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.out, "one\ntwo\nthree\nfour\n");
}

// Standard error goes to the null device: writing to it still succeeds.
TEST_F(SpawnProcessRunnerTest, OutputCapturesStandardOutputAlone) {
    const std::string script = "echo one; echo two >&2 && echo three; echo four >&2; exit $1";
    const auto success = runner.output(shell, {"-c", script, "sh", "0"});
    EXPECT_TRUE(success.ok);
    EXPECT_EQ(success.out, "one\nthree\n");
    const auto failure = runner.output(shell, {"-c", script, "sh", "1"});
    EXPECT_FALSE(failure.ok);
    EXPECT_EQ(failure.out, "one\nthree\n");
    EXPECT_FALSE(runner.output(dir.file("missing"), {}).ok);
}

TEST_F(SpawnProcessRunnerTest, CapturesOutputLargerThanThePipe) {
    const auto result = runner.run(shell, {"-c", "head -c 102400 /dev/zero | tr '\\0' a; echo end >&2"});
    ASSERT_TRUE(result.ok);
    ASSERT_EQ(result.out.size(), 102400u + 4);
    EXPECT_EQ(result.out.find_first_not_of('a'), 102400u);
    EXPECT_EQ(result.out.substr(102400), "end\n");
}

TEST_F(SpawnProcessRunnerTest, InvalidBytesBecomeReplacementCharacters) {
    const auto result = runner.run("/usr/bin/printf", {"\\377ok\\303\\251\\300\\257"});
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.out, replacement + "ok\xC3\xA9" + replacement + replacement);
}

TEST_F(SpawnProcessRunnerTest, ExtraEnvironmentReachesOnlyThatChild) {
    ASSERT_EQ(std::getenv("REVEDOZOVEZ_TEST_SECRET"), nullptr);
    const auto result = runner.run(shell, {"-c", "printf '%s|%s|' \"$REVEDOZOVEZ_TEST_SECRET\" \"$HOME\"; env | grep -c '^HOME='"},
                                   {{"REVEDOZOVEZ_TEST_SECRET", "s3cr3t value"}, {"HOME", "/elsewhere"}});
    EXPECT_EQ(result.out, "s3cr3t value|/elsewhere|1\n");
    EXPECT_EQ(std::getenv("REVEDOZOVEZ_TEST_SECRET"), nullptr);
    EXPECT_EQ(runner.run(shell, {"-c", "printf '%s' \"$REVEDOZOVEZ_TEST_SECRET\""}).out, "");
}

TEST_F(SpawnProcessRunnerTest, ChildKeepsNoDescriptorOfOursBeyondItsStandardStreams) {
    const std::string ours = dir.file("ours");
    const int opened = ::open(ours.c_str(), O_CREAT | O_WRONLY, 0600);
    const int fd = ::fcntl(opened, F_DUPFD, 50);  // not close-on-exec
    ::close(opened);
    ASSERT_GE(fd, 50);
    const auto result = runner.run("/bin/ls", {"/proc/self/fd"});
    ::close(fd);
    EXPECT_EQ(result.out.find(std::to_string(fd) + "\n"), std::string::npos) << result.out;
}

TEST_F(SpawnProcessRunnerTest, ALongChildOnOneThreadDoesNotBlockARunOnAnother) {
    const std::string hold = dir.write("hold", "");
    auto longRun = std::async(std::launch::async, [&] {
        return runner.run(shell, {"-c", whileHeld + "; echo long", "sh", hold});
    });
    EXPECT_EQ(runner.run("/bin/echo", {"quick"}).out, "quick\n");
    EXPECT_EQ(runner.sh("/bin/true", {}), true);
    EXPECT_EQ(longRun.wait_for(0s), std::future_status::timeout);
    ::unlink(hold.c_str());
    EXPECT_EQ(longRun.get().out, "long\n");
}

namespace {

std::atomic<int> interruptions = 0;
void countInterruption(int) { ++interruptions; }

}  // namespace

TEST_F(SpawnProcessRunnerTest, SignalsDuringARunDoNotCutItShort) {
    struct sigaction counting {}, previous {};
    counting.sa_handler = countInterruption;  // no SA_RESTART: blocking calls see EINTR
    ASSERT_EQ(::sigaction(SIGUSR2, &counting, &previous), 0);
    const std::string hold = dir.write("hold", "");
    const std::string started = dir.file("started");
    std::promise<pthread_t> runnerThread;
    auto result = std::async(std::launch::async, [&] {
        runnerThread.set_value(::pthread_self());
        return runner.run(shell, {"-c", "echo before; : > \"$2\"; " + whileHeld + "; echo after", "sh", hold, started});
    });
    const pthread_t thread = runnerThread.get_future().get();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (::access(started.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    for (int sent = 0; sent < 5; ++sent) {
        ::pthread_kill(thread, SIGUSR2);
        std::this_thread::sleep_for(5ms);
    }
    ::unlink(hold.c_str());
    const auto finished = result.get();
    ::sigaction(SIGUSR2, &previous, nullptr);
    EXPECT_GT(interruptions, 0);
    EXPECT_TRUE(finished.ok);
    EXPECT_EQ(finished.out, "before\nafter\n");
}

// Without close-on-exec, a child that another thread starts between our pipe's creation and
// our spawn inherits the pipe's write end; our read then lasts as long as that child.
TEST_F(SpawnProcessRunnerTest, AChildSpawnedOnAnotherThreadDoesNotHoldThePipe) {
    const std::string hold = dir.write("hold", "");
    std::atomic<bool> done = false;
    std::thread spawner([&] {
        // Each leaves a background child behind that lives while `hold` exists.
        for (int i = 0; i < 50 && !done; ++i)
            (void)runner.sh(shell, {"-c", "(while [ -e \"$1\" ]; do sleep 1; done) </dev/null >/dev/null 2>&1 &", "sh", hold});
    });
    auto runs = std::async(std::launch::async, [&] {
        for (int i = 0; i < 100; ++i) {
            if (runner.run("/bin/echo", {"x"}).out != "x\n") return false;
        }
        return true;
    });
    const bool finished = runs.wait_for(loadedWait) == std::future_status::ready;
    done = true;
    ::unlink(hold.c_str());
    spawner.join();
    EXPECT_TRUE(finished) << "a run waited for a child that was not its own";
    EXPECT_TRUE(runs.get());
}
