#include "core/control/Residence.hpp"

#include "core/control/Control.hpp"
#include "platform/files/FileLock.hpp"

#include "FakeLog.hpp"
#include "ForeignLock.hpp"
#include "ManualExecutor.hpp"
#include "SocketPeer.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The servers run for the life of the process, so their log does too.
FakeLog& serverLog() {
    static auto* log = new FakeLog;
    return *log;
}

}  // namespace

// A resident process's lock and sockets in a temporary folder, checked on a manual executor.
class ResidenceTest : public ::testing::Test {
protected:
    TempDir folder;
    const std::string lockPath = folder.file("resident.lock"), hookPath = folder.file("hook.sock"),
                      mcpPath = folder.file("mcp.sock");
    FakeLog lockLog;
    // Whether another holder of the lock runs the same program (a copy), to which it gives way.
    bool holderIsACopy = true;
    HeldLock lock{lockPath, lockFile(lockPath), lockLog,
                  [this](const LockState& holder) { return holderIsACopy ? std::optional(holder) : std::nullopt; }};
    std::shared_ptr<Signal> hooks = std::make_shared<Signal>();
    ManualExecutor executor;
    std::unique_ptr<Residence> residence;
    // Whom the residence gave way to, each time it did.
    std::vector<std::string> gaveWay;

    void SetUp() override {
        auto hookSocket = Control::startHooks(hookPath, [hooks = hooks](const json&) { hooks->notify(); }, serverLog());
        auto mcpSocket = serve(mcpPath, "ours");
        residence = std::make_unique<Residence>(
            executor,
            std::vector<Residence::Place>{
                {"Resident lock: ", [this] { return lock.keep(); },
                 [this] { return lock.takenBy() ? std::optional(holderText(*lock.takenBy())) : std::nullopt; }},
                {"Hooks: off: ", [hookSocket]() mutable { return hookSocket.keep(); }},
                {"MCP: off: ", [mcpSocket]() mutable { return mcpSocket.keep(); }},
            },
            [this](const std::string& taker) { gaveWay.push_back(taker); });
    }

    // An MCP socket whose "status" answers `text`.
    static Control::Listener serve(const std::string& path, const std::string& text) {
        return Control::startMCP(
            path, {Control::Tool("status", "")},
            [text](const std::string&, const json&, Control::Reply reply) { reply(Control::text(text)); }, serverLog());
    }

    bool lockedByThisProcess() const {
        const LockState state = lockState(lockPath);
        return state.kind == LockState::Kind::held && state.holder == ::getpid();
    }
    std::string mcpAnswer() const {
        return Control::ask(mcpPath, "status", json::object()).answer.value_or(Control::Answer{"none"}).text;
    }
    bool mcpAnswers() const { return Control::ask(mcpPath, "status", json::object()).answer.has_value(); }
    bool hooksHandled(int count) const {
        SocketPeer peer(hookPath);
        peer.write("{}");
        return hooks->waitFor(count);
    }
};

TEST_F(ResidenceTest, EveryFiveSecondsWhatWasDeletedIsTakenAgain) {
    ASSERT_TRUE(lockedByThisProcess());
    ASSERT_TRUE(mcpAnswers());
    for (const auto& path : {lockPath, hookPath, mcpPath}) fs::remove(path);
    executor.advance(Residence::checkSeconds - 0.1);
    EXPECT_FALSE(fs::exists(lockPath)) << "checked before its time";
    EXPECT_FALSE(mcpAnswers());
    executor.advance(0.1);
    EXPECT_TRUE(lockedByThisProcess());
    EXPECT_TRUE(mcpAnswers());
    EXPECT_TRUE(hooksHandled(1));
    EXPECT_TRUE(residence->statusLines().empty());
    EXPECT_TRUE(lockLog.contains("RevedOzovez: " + lockPath + " was gone or replaced; locked it again"));

    // And again at the next check.
    fs::remove(mcpPath);
    executor.advance(Residence::checkSeconds);
    EXPECT_TRUE(mcpAnswers());
}

TEST_F(ResidenceTest, WhatCannotBeTakenIsAStatusLineWhileItLasts) {
    fs::remove(hookPath);
    fs::create_directory(hookPath);
    fs::remove(lockPath);
    fs::create_directory(lockPath);
    executor.advance(Residence::checkSeconds);
    const auto lines = residence->statusLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Resident lock: " + lockPath + " is a folder, not a lock file");
    EXPECT_EQ(lines[1], "Hooks: off: cannot listen on " + hookPath + ": it is a folder");
    EXPECT_TRUE(mcpAnswers()) << "the socket that stood was left alone";

    fs::remove(hookPath);
    fs::remove(lockPath);
    executor.advance(Residence::checkSeconds);
    EXPECT_TRUE(residence->statusLines().empty());
    EXPECT_TRUE(lockedByThisProcess());
    EXPECT_TRUE(hooksHandled(1));
    EXPECT_TRUE(lockLog.contains("RevedOzovez: " + lockPath + ": locked again"));
    EXPECT_TRUE(gaveWay.empty());
}

// Its lock deleted, another start took a new one and its own sockets: this process leaves them
// to it and checks nothing more.
TEST_F(ResidenceTest, ALockAnotherCopyTookEndsTheChecksAndGivesWayOnce) {
    fs::remove(lockPath);
    ForeignLock copy(lockPath);
    ASSERT_TRUE(copy.held());
    fs::remove(hookPath);
    auto theirs = serve(mcpPath, "theirs");
    ASSERT_EQ(mcpAnswer(), "theirs");
    for (int check = 0; check < 3; ++check) executor.advance(Residence::checkSeconds);
    EXPECT_EQ(gaveWay, std::vector<std::string>{"process " + std::to_string(copy.pid()) + " (python3)"});
    EXPECT_EQ(mcpAnswer(), "theirs") << "the other's socket was taken back";
    EXPECT_FALSE(fs::exists(hookPath)) << "a socket was bound again after giving way";
    EXPECT_FALSE(lockLog.contains("is held by")) << "the caller tells it, once";
}

// Its lock deleted and the path locked by another program: this process serves on, says so
// while it lasts, keeps its sockets and takes the lock back once it is let go.
TEST_F(ResidenceTest, ALockAnotherProgramHoldsIsAStatusLineUntilItIsTakenBack) {
    holderIsACopy = false;
    fs::remove(lockPath);
    ForeignLock other(lockPath);
    ASSERT_TRUE(other.held());
    fs::remove(mcpPath);
    executor.advance(Residence::checkSeconds);
    EXPECT_EQ(residence->statusLines(), std::vector<std::string>{"Resident lock: " + lockPath + " is held by process " +
                                                                 std::to_string(other.pid()) + " (python3)"});
    EXPECT_TRUE(mcpAnswers()) << "its socket was not taken back";
    other.release();
    executor.advance(Residence::checkSeconds);
    EXPECT_TRUE(residence->statusLines().empty());
    EXPECT_TRUE(lockedByThisProcess());
    EXPECT_EQ(mcpAnswer(), "ours");
    EXPECT_TRUE(gaveWay.empty());
}
