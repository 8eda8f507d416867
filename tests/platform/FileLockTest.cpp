#include "platform/files/FileLock.hpp"
#include "platform/process/ProcFs.hpp"

#include "FakeLog.hpp"
#include "FileMode.hpp"
#include "TempDir.hpp"
#include "WaitUntil.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

TEST(FileLock, WhatStandsAtThePathIsToldWithoutKeepingTheLock) {
    TempDir dir;
    const std::string path = dir.file("resident.lock");
    const std::string self = std::to_string(::getpid());
    struct Case {
        std::string name;
        std::function<void()> make;
        LockState::Kind kind;
        std::string problem;
    };
    UniqueFd other;
    const std::vector<Case> cases = {
        {"nothing", [] {}, LockState::Kind::free, ""},
        {"a file nobody locks", [&] { dir.write("resident.lock", ""); }, LockState::Kind::free, ""},
        {"a file another open holds", [&] { other = lockFile(path); }, LockState::Kind::held, ""},
        {"a folder", [&] { std::filesystem::create_directory(path); }, LockState::Kind::unusable,
         path + " is a folder, not a lock file"},
        {"a dangling link", [&] { std::filesystem::create_symlink(dir.file("gone"), path); },
         LockState::Kind::unusable, path + " is a symbolic link to " + dir.file("gone") + ", which does not exist, not a lock file"},
        {"a link to a file",
         [&] {
             dir.write("elsewhere", "");
             std::filesystem::create_symlink(dir.file("elsewhere"), path);
         },
         LockState::Kind::unusable, path + " is a symbolic link to " + dir.file("elsewhere") + ", not a lock file"},
    };
    for (const auto& c : cases) {
        other.reset();
        std::filesystem::remove_all(path);
        c.make();
        const LockState seen = lockState(path);
        EXPECT_EQ(seen.kind, c.kind) << c.name;
        EXPECT_EQ(seen.problem, c.problem) << c.name;
        if (c.kind == LockState::Kind::held) {
            EXPECT_EQ(holderText(seen), "process " + self + " (" + ProcFs::names(::getpid()).front() + ")") << c.name;
        }
        // Looking kept nothing: a claim finds the same, or takes it when it is free.
        LockClaim claim = claimLock(path);
        EXPECT_EQ(bool(claim.file), c.kind == LockState::Kind::free) << c.name;
        EXPECT_EQ(claim.state.kind, c.kind) << c.name;
        EXPECT_EQ(claim.state.problem, c.problem) << c.name;
        if (c.kind == LockState::Kind::held) {
            EXPECT_EQ(claim.state.holder, ::getpid()) << c.name;
        }
    }
}

// A start looks at the lock by taking it for a moment: a resident process taking its lock back
// then does not mistake that look for another copy's claim.
TEST(FileLock, AHeldLockTakesItsPathBackUnlessAnotherKeepsIt) {
    TempDir dir;
    const std::string path = dir.file("resident.lock");
    FakeLog log;
    HeldLock held(path, lockFile(path), log);
    std::filesystem::remove(path);
    auto look = std::make_shared<UniqueFd>(lockFile(path));
    ASSERT_TRUE(*look);
    std::thread letGo([look] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a look that lasts a while
        look->reset();
    });
    EXPECT_EQ(held.keep(), std::nullopt);
    letGo.join();
    EXPECT_EQ(held.takenBy(), std::nullopt);
    EXPECT_EQ(lockState(path).kind, LockState::Kind::held);
    EXPECT_FALSE(claimLock(path).file);

    // Taken for good by another open of a new file.
    std::filesystem::remove(path);
    UniqueFd other = lockFile(path);
    ASSERT_TRUE(other);
    EXPECT_EQ(held.keep(), path + " is held by process " + std::to_string(::getpid()) + " (" +
                               ProcFs::names(::getpid()).front() + ")");
    ASSERT_TRUE(held.takenBy());
    EXPECT_EQ(held.takenBy()->holder, ::getpid());
    EXPECT_FALSE(log.contains("is held by")) << "the caller tells it";
}
