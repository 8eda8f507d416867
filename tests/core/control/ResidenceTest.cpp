#include "core/control/Residence.hpp"

#include "core/control/Control.hpp"
#include "platform/files/FileLock.hpp"

#include "FakeLog.hpp"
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
    HeldLock lock{lockPath, lockFile(lockPath), lockLog};
    std::shared_ptr<Signal> hooks = std::make_shared<Signal>();
    ManualExecutor executor;
    std::unique_ptr<Residence> residence;

    void SetUp() override {
        auto hookSocket = Control::startHooks(hookPath, [hooks = hooks](const json&) { hooks->notify(); }, serverLog());
        auto mcpSocket = Control::startMCP(
            mcpPath, {Control::Tool("status", "")},
            [](const std::string&, const json&, Control::Reply reply) { reply(Control::text("ours")); }, serverLog());
        residence = std::make_unique<Residence>(
            executor, std::vector<Residence::Place>{
                          {"Resident lock: ", [this] { return lock.keep(); }},
                          {"Hooks: off: ", [hookSocket]() mutable { return hookSocket.keep(); }},
                          {"MCP: off: ", [mcpSocket]() mutable { return mcpSocket.keep(); }},
                      });
    }

    bool lockedByThisProcess() const {
        const LockState state = lockState(lockPath);
        return state.kind == LockState::Kind::held && state.holder == ::getpid();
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
    // Another open of a new lock file takes it first.
    fs::remove(lockPath);
    UniqueFd other = lockFile(lockPath);
    ASSERT_TRUE(other);
    executor.advance(Residence::checkSeconds);
    const auto lines = residence->statusLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("Resident lock: " + lockPath + " is held by process " + std::to_string(::getpid())))
        << lines[0];
    EXPECT_EQ(lines[1], "Hooks: off: cannot listen on " + hookPath + ": it is a folder");
    EXPECT_TRUE(mcpAnswers()) << "the socket that stood was left alone";

    fs::remove(hookPath);
    other.reset();
    executor.advance(Residence::checkSeconds);
    EXPECT_TRUE(residence->statusLines().empty());
    EXPECT_TRUE(lockedByThisProcess());
    EXPECT_TRUE(hooksHandled(1));
    EXPECT_TRUE(lockLog.contains("RevedOzovez: " + lockPath + ": locked again"));
}
