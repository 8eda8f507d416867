#include "platform/files/FileLock.hpp"
#include "platform/process/ProcFs.hpp"

#include "FakeLog.hpp"
#include "ForeignLock.hpp"
#include "FileMode.hpp"
#include "HungMount.hpp"
#include "PipedChild.hpp"
#include "TempDir.hpp"
#include "WaitUntil.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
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
    pid_t pid() const { return pid_; }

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

// The holder is told from the paths its descriptors name, never by looking at its other files:
// one on a file system that hangs would hold the look, and the resident's main loop that makes
// it every few seconds, until that file system answers.
TEST(FileLock, ItsHolderIsToldWithoutLookingAtItsOtherFiles) {
    TempDir dir;
    const std::string folder = dir.file("data"), path = folder + "/resident.lock", linked = dir.file("linked");
    std::filesystem::create_directory(folder);
    std::filesystem::create_directory_symlink(folder, linked);
    HungMount hung(dir.file("hung"));
    ASSERT_TRUE(hung.mounted()) << hung.problem();
    const ForeignLock holder(path, {}, {dir.file("hung")});
    ASSERT_TRUE(holder.held());
    struct Case {
        std::string name;
        std::function<LockState()> look;
    };
    const std::vector<Case> cases = {
        {"a look at its path", [&] { return lockState(path); }},
        {"a look through a linked folder", [&] { return lockState(linked + "/resident.lock"); }},
        {"a claim", [&] { return claimLock(path).state; }},
    };
    for (const auto& c : cases) {
        auto told = std::async(std::launch::async, c.look);
        const bool answered = told.wait_for(loadedWait) == std::future_status::ready;
        // What waits on the mount fails once it ends, so the look returns.
        if (!answered) hung.end();
        ASSERT_TRUE(answered) << c.name << ": it waited on the file system that does not answer";
        EXPECT_EQ(holderText(told.get()), "process " + std::to_string(holder.pid()) + " (python3)") << c.name;
    }
}

// /proc/locks is read a page at a time, and other programs' locks come and go between the pages
// (on a desktop, a browser's or a database's): one let go of before the place the next page
// begins moves the holder's line back past it.
TEST(FileLock, ItsHolderIsToldWhileOtherProgramsLocksComeAndGo) {
    TempDir dir;
    const std::string path = dir.file("resident.lock");
    const ForeignLock holder(path);
    ASSERT_TRUE(holder.held());
    // Locks on 2000 bytes of another file, newer than the holder's and so listed before it, all
    // let go of at once and taken again one by one until its input closes.
    PipedChild other({"/usr/bin/python3", "-c",
                      "import fcntl, os, select, sys\n"
                      "f = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o600)\n"
                      "print('locking', flush=True)\n"
                      "while not select.select([sys.stdin], [], [], 0)[0]:\n"
                      "    for byte in range(0, 4000, 2): fcntl.lockf(f, fcntl.LOCK_EX, 1, byte)\n"
                      "    fcntl.lockf(f, fcntl.LOCK_UN)\n",
                      dir.file("other")});
    ASSERT_EQ(other.line(loadedWait), "locking");
    const std::string told = "process " + std::to_string(holder.pid()) + " (python3)";
    for (int look = 0; look < 300; ++look) ASSERT_EQ(holderText(lockState(path)), told) << "look " << look;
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

// What a held lock finds at its path, and what it does about it: it gives way only to the owner
// its caller names (another copy of the program), keeps what is its own, serves on past any
// other holder, and takes the lock back once it is free.
TEST(FileLock, AHeldLockGivesWayOnlyToItsOwnerAndTakesItsPathBackOtherwise) {
    TempDir dir;
    const std::string folder = dir.file("data"), path = folder + "/resident.lock";
    std::filesystem::create_directory(folder);
    const pid_t self = ::getpid();
    std::unique_ptr<ForeignLock> foreign;
    UniqueFd other;
    std::unique_ptr<Child> stale;
    const auto newFile = [&path](auto take) {
        return [&path, take] {
            std::filesystem::remove(path);
            take();
        };
    };
    const auto python = newFile([&] { foreign = std::make_unique<ForeignLock>(path); });
    const auto byPython = [&] { return path + " is held by process " + std::to_string(foreign->pid()) + " (python3)"; };
    struct Case {
        std::string name;
        std::function<void()> make;
        // Whether the owner the caller names is the holder (a copy of the program).
        bool copy = false;
        // What keeps the lock, as `keep` says it; empty when nothing does.
        std::function<std::string()> problem = [] { return std::string(); };
        // What the log says of it.
        std::string logged;
        // What clears it, after which the lock is taken back.
        std::function<void()> clear = [] {};
        // Whether the owner is asked: only of another process holding the lock.
        bool asked = true;
        // A start's look, which holds the lock for a moment: let go when the owner is asked twice.
        bool look = false;
    };
    const std::vector<Case> cases = {
        {.name = "a copy's look", .make = python, .copy = true, .logged = " was gone or replaced; locked it again",
         .look = true},
        {.name = "a copy that keeps it", .make = python, .copy = true, .problem = byPython,
         .clear = [&] { foreign->release(); }},
        {.name = "another program that keeps it",
         .make = python,
         .problem = byPython,
         .logged = "(python3), not by a copy of this program: serving on, and taking it back once it is free",
         .clear = [&] { foreign->release(); }},
        // The process that took it has ended: its number may be another process's by now. The
        // shell becomes the sleep only once flock has taken the lock and ended.
        {.name = "a holder that cannot be told",
         .make = newFile([&] {
             stale = std::make_unique<Child>(std::vector<std::string>{
                 "/bin/sh", "-c", "exec 9>\"$0\" && /usr/bin/flock --exclusive 9 && exec /usr/bin/sleep 600", path});
             ASSERT_TRUE(waitUntil([&] { return ProcFs::commandName(stale->pid()) == "sleep"; }));
         }),
         .problem = [&] { return path + " is held by another process"; },
         .logged = " is held by another process, not by a copy",
         .clear = [&] { stale.reset(); }},
        {.name = "another open of this process",
         .make = newFile([&] { other = lockFile(path); }),
         .copy = true,
         .clear = [&] { other.reset(); },
         .asked = false},
        {.name = "the folder moved away and back",
         .make = [&] { std::filesystem::rename(folder, folder + ".away"); },
         .problem = [&] { return path + " cannot be made: No such file or directory"; },
         .logged = " cannot be made: No such file or directory",
         .clear = [&] { std::filesystem::rename(folder + ".away", folder); },
         .asked = false},
        {.name = "the folder moved and a link left in its place",
         .make =
             [&] {
                 std::filesystem::rename(folder, folder + ".away");
                 std::filesystem::create_directory_symlink(folder + ".away", folder);
             },
         .clear =
             [&] {
                 std::filesystem::remove(folder);
                 std::filesystem::rename(folder + ".away", folder);
             },
         .asked = false},
    };
    for (const auto& c : cases) {
        FakeLog log;
        int asked = 0;
        HeldLock held(path, lockFile(path), log, [&](const LockState& holder) {
            if (++asked == 2 && c.look) foreign->release();
            return c.copy ? std::optional(holder) : std::nullopt;
        });
        c.make();
        if (foreign) {
            ASSERT_TRUE(foreign->held()) << c.name;
        }
        const std::string problem = c.problem();
        EXPECT_EQ(held.keep().value_or(""), problem) << c.name;
        EXPECT_EQ(asked > 0, c.asked) << c.name;
        EXPECT_EQ(held.takenBy().has_value(), c.copy && !problem.empty()) << c.name;
        if (held.takenBy()) {
            EXPECT_EQ(held.takenBy()->holder, foreign->pid()) << c.name;
        }
        if (!c.logged.empty()) {
            EXPECT_TRUE(log.contains(c.logged)) << c.name;
        }
        EXPECT_FALSE(held.takenBy() && log.contains(problem)) << c.name << ": the caller tells it";
        // What stays is said once.
        if (!problem.empty() && !held.takenBy()) {
            const std::size_t lines = log.lines().size();
            EXPECT_EQ(held.keep().value_or(""), problem) << c.name;
            EXPECT_EQ(log.lines().size(), lines) << c.name;
        }
        c.clear();
        EXPECT_EQ(held.keep(), std::nullopt) << c.name;
        EXPECT_EQ(held.takenBy(), std::nullopt) << c.name;
        EXPECT_EQ(lockState(path).holder, self) << c.name << ": the lock at the path is not this process's";
        foreign.reset();
    }
}
