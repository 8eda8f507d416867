#include "platform/FileLock.hpp"

#include "FileMode.hpp"
#include "TempDir.hpp"
#include "WaitUntil.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

// A child started with `argv`, killed and reaped when this goes.
class Child {
public:
    explicit Child(std::vector<std::string> argv) : argv_(std::move(argv)) {
        std::vector<char*> pointers;
        for (auto& argument : argv_) pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        if (::posix_spawn(&pid_, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0) pid_ = -1;
    }
    ~Child() { stop(); }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    bool started() const { return pid_ > 0; }

private:
    std::vector<std::string> argv_;
    pid_t pid_ = -1;
};

}  // namespace

TEST(FileLock, OneHolderAtATimeUntilItCloses) {
    TempDir dir;
    const std::string path = dir.file("resident.lock");
    UniqueFd first = lockFile(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_FALSE(lockFile(path)) << "a second open of the same file took the lock too";
    first.reset();
    EXPECT_TRUE(lockFile(path));
}

TEST(FileLock, AProcessThatEndsLetsGo) {
    TempDir dir;
    const std::string path = dir.file("resident.lock");
    // The shell takes the lock and becomes the sleep, which holds it as a process of its own.
    Child holder({"/bin/sh", "-c", "exec 9>\"$0\" && /usr/bin/flock --exclusive 9 && exec /usr/bin/sleep 600", path});
    ASSERT_TRUE(holder.started());
    ASSERT_TRUE(waitUntil([&] { return !lockFile(path); })) << "the other process never took the lock";
    holder.stop();  // as a crash ends it
    EXPECT_TRUE(waitUntil([&] { return bool(lockFile(path)); }));
}

TEST(FileLock, AProgramStartedByTheHolderDoesNotKeepIt) {
    TempDir dir;
    const std::string path = dir.file("resident.lock");
    UniqueFd held = lockFile(path);
    ASSERT_TRUE(held);
    Child program({"/usr/bin/sleep", "600"});
    ASSERT_TRUE(program.started());
    held.reset();
    EXPECT_TRUE(lockFile(path)) << "the program inherited the lock";
}
