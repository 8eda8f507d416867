// LogindPower on a private bus with a small fake logind and polkit: locks and their
// descriptors, properties, the session's lock state and backlight, polkit and sleep.
#include "FakeLog.hpp"
#include "FakeLogind.hpp"
#include "SilentServices.hpp"
#include "WaitUntil.hpp"
#include "platform/dbus/LogindPower.hpp"
#include "platform/process/SerialQueue.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <optional>

using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// The answer of an interactive question, once the main loop has it.
std::optional<bool> askToInhibit(Power& power) {
    auto answer = std::make_shared<std::promise<bool>>();
    power.askToInhibit([answer](bool allowed) { answer->set_value(allowed); });
    auto told = answer->get_future();
    if (told.wait_for(10s) != std::future_status::ready) return std::nullopt;
    return told.get();
}

class LogindPowerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(logind.ready()); }

    // The lock that `who` took last in `mode`, as the fake sees it.
    Json lastLock(const std::string& who, const std::string& mode = "block") {
        auto found = logind.locks(who, mode);
        return found.empty() ? Json() : found.back();
    }
    bool released(const std::string& who, const std::string& mode = "block") {
        return lastLock(who, mode).value("released", false);
    }

    FakeLogind logind;
    FakeLog log;
    SerialQueue main{"test.main"};
    LogindPower power{main, log, "Vazezi Ruvuru", logind.address()};

    std::optional<bool> askToInhibit() { return ::askToInhibit(power); }
};

TEST_F(LogindPowerTest, ABlockLockIsHeldExactlyAsLongAsItsDescriptor) {
    UniqueFd lock = power.inhibit("sleep:handle-lid-switch:idle", "Vazezi Ruvuru", "Agents keep working", "block");
    ASSERT_TRUE(lock);
    EXPECT_TRUE(::fcntl(lock.get(), F_GETFD) & FD_CLOEXEC);
    const Json taken = lastLock("Vazezi Ruvuru");
    EXPECT_EQ(taken["what"], "sleep:handle-lid-switch:idle");
    EXPECT_EQ(taken["why"], "Agents keep working");
    EXPECT_EQ(taken["pid"], ::getpid());
    EXPECT_EQ(taken["released"], false);

    const auto listed = power.inhibitors();
    ASSERT_TRUE(listed);
    const auto ours = std::count_if(listed->begin(), listed->end(), [](const Power::Inhibitor& entry) {
        return entry.mode == "block" && entry.who == "Vazezi Ruvuru" && entry.pid == std::uint32_t(::getpid());
    });
    EXPECT_EQ(ours, 1);

    lock.reset();
    EXPECT_TRUE(waitUntil([&] { return released("Vazezi Ruvuru"); }));
}

TEST_F(LogindPowerTest, AProgramStartedMeanwhileDoesNotKeepTheLock) {
    UniqueFd lock = power.inhibit("sleep", "Vazezi Ruvuru", "", "block");
    ASSERT_TRUE(lock);
    pid_t child = -1;
    char sleepPath[] = "/bin/sleep";
    char seconds[] = "60";
    char* argv[] = {sleepPath, seconds, nullptr};
    ASSERT_EQ(::posix_spawn(&child, argv[0], nullptr, nullptr, argv, nullptr), 0);
    lock.reset();
    EXPECT_TRUE(waitUntil([&] { return released("Vazezi Ruvuru"); }));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST_F(LogindPowerTest, AKilledHolderLetsTheLockGo) {
    UniqueFd lock = power.inhibit("sleep", "Vazezi Ruvuru", "", "block");
    ASSERT_TRUE(lock);
    const pid_t child = ::fork();
    if (child == 0) {  // holds its copy until killed
        for (;;) ::pause();
    }
    // A second lock, taken after the fork, that only this process holds: closed after the first,
    // its release is seen no sooner than the first's would be.
    UniqueFd alone = power.inhibit("idle", "Vazezi Ruvuru", "", "block");
    ASSERT_TRUE(alone);
    lock.reset();
    alone.reset();
    const auto releasedLock = [&](const std::string& what) {
        for (const Json& taken : logind.locks("Vazezi Ruvuru", "block"))
            if (taken["what"] == what) return taken.value("released", false);
        return false;
    };
    ASSERT_TRUE(waitUntil([&] { return releasedLock("idle"); }, loadedWait));
    // The child's copy still holds the first.
    EXPECT_FALSE(releasedLock("sleep"));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(waitUntil([&] { return releasedLock("sleep"); }, loadedWait));
}

TEST_F(LogindPowerTest, ReadsTheManagersProperties) {
    EXPECT_EQ(power.handleLidSwitch(), "suspend");
    EXPECT_EQ(power.lidClosed(), false);
    logind.ask({{"set", {{"HandleLidSwitch", "ignore"}, {"LidClosed", true}}}});
    EXPECT_EQ(power.handleLidSwitch(), "ignore");
    EXPECT_EQ(power.lidClosed(), true);
}

TEST_F(LogindPowerTest, TheSessionIsOursElseTheUsersDisplaySession) {
    struct Case {
        bool ownSession;
        std::string path;
    };
    for (const auto& c : {Case{true, "/org/freedesktop/login1/session/_31"},
                          Case{false, "/org/freedesktop/login1/session/_32"}}) {
        SCOPED_TRACE(c.path);
        logind.ask({{"set", {{"session_for_pid", c.ownSession}, {"LockedHint", true}}}});
        EXPECT_EQ(power.locked(), true);
        logind.ask({{"set", {{"LockedHint", false}}}});
        EXPECT_EQ(power.locked(), false);
        EXPECT_TRUE(power.setBrightness("intel_backlight", 0));
        EXPECT_EQ(logind.state()["brightness"].back(), Json::array({c.path, "backlight", "intel_backlight", 0}));
    }
}

TEST_F(LogindPowerTest, PolkitMustAllowAllThreeLocksWithoutAsking) {
    EXPECT_EQ(power.mayInhibit().allowed, true);
    auto questions = logind.state()["questions"];
    ASSERT_EQ(questions.size(), 3u);
    std::set<std::string> actions;
    for (const auto& question : questions) {
        actions.insert(question["action"]);
        EXPECT_EQ(question["flags"], 0);
        EXPECT_EQ(question["subject"], "system-bus-name");
    }
    EXPECT_EQ(actions, (std::set<std::string>{"org.freedesktop.login1.inhibit-block-sleep",
                                              "org.freedesktop.login1.inhibit-handle-lid-switch",
                                              "org.freedesktop.login1.inhibit-block-idle"}));

    // "challenge": the user would have to be asked first, which is not a yes.
    logind.ask({{"set", {{"polkit", {{"org.freedesktop.login1.inhibit-handle-lid-switch", {false, true}}}}}}});
    EXPECT_EQ(power.mayInhibit().allowed, false);
    EXPECT_EQ(askToInhibit(), false);
    EXPECT_EQ(logind.state()["questions"].back()["flags"], 1);  // the agent may ask the user
}

TEST_F(LogindPowerTest, TheUsersAnswerIsAwaitedWithoutHoldingAnything) {
    logind.ask({{"set", {{"hold_questions", true}}}});
    std::promise<bool> answer;
    power.askToInhibit([&](bool allowed) { answer.set_value(allowed); });
    ASSERT_TRUE(waitUntil([&] { return logind.state()["questions"].size() == 1; }));
    // The main loop runs its jobs, and the bus answers other calls, while the user thinks.
    std::promise<void> ran;
    main.post([&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(loadedWait), std::future_status::ready);
    logind.ask({{"set", {{"LidClosed", true}}}});
    EXPECT_EQ(power.lidClosed(), true);
    // Whatever the bus posted before that answer has run on the main loop by now: no answer yet.
    std::promise<void> drained;
    main.post([&] { drained.set_value(); });
    ASSERT_EQ(drained.get_future().wait_for(loadedWait), std::future_status::ready);
    auto told = answer.get_future();
    EXPECT_EQ(told.wait_for(0s), std::future_status::timeout);

    // Each of the three actions is asked once the one before was allowed.
    for (std::size_t asked = 1; asked <= 3; ++asked) {
        ASSERT_TRUE(waitUntil([&] { return logind.state()["questions"].size() == asked; }));
        logind.ask({{"answer", true}});
    }
    ASSERT_EQ(told.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(told.get());
    const Json state = logind.state();
    for (const auto& question : state["questions"]) EXPECT_EQ(question["flags"], 1);
}

TEST_F(LogindPowerTest, AQuestionOpenWhenTheConnectionEndsIsAnsweredNo) {
    logind.ask({{"set", {{"hold_questions", true}}}});
    std::promise<bool> answer;
    auto owned = std::make_unique<LogindPower>(main, log, "Vazezi Ruvuru", logind.address());
    owned->askToInhibit([&](bool allowed) { answer.set_value(allowed); });
    ASSERT_TRUE(waitUntil([&] { return logind.state()["questions"].size() == 1; }));
    owned.reset();
    auto told = answer.get_future();
    ASSERT_EQ(told.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(told.get());
}

TEST_F(LogindPowerTest, SleepIsStoredBeforeTheDelayLockGoes) {
    ASSERT_TRUE(waitUntil([&] { return !lastLock("Vazezi Ruvuru", "delay").is_null(); }));
    std::atomic<int> slept = 0, woke = 0;
    std::atomic<bool> heldWhileStoring = false;
    power.onSleep([&](bool sleeping) {
        if (!sleeping) return void(++woke);
        heldWhileStoring = !released("Vazezi Ruvuru", "delay");
        ++slept;
    });
    logind.ask({{"sleep", true}});
    ASSERT_TRUE(waitUntil([&] { return slept == 1; }));
    EXPECT_TRUE(heldWhileStoring);
    EXPECT_TRUE(waitUntil([&] { return released("Vazezi Ruvuru", "delay"); }));

    logind.ask({{"sleep", false}});
    EXPECT_TRUE(waitUntil([&] { return woke == 1; }));
    // Awake again, a new delay lock waits for the next sleep.
    EXPECT_TRUE(waitUntil([&] { return logind.locks("Vazezi Ruvuru", "delay").size() == 2 &&
                                       !released("Vazezi Ruvuru", "delay"); }));
}

TEST(LogindPowerWithoutBus, AnswersAtOnceThatNothingCanBeDone) {
    FakeLog log;
    SerialQueue main("test.main");
    LogindPower power(main, log, "Vazezi Ruvuru", "unix:path=/nonexistent/revedozovez/bus");
    EXPECT_FALSE(power.inhibit("sleep", "Vazezi Ruvuru", "", "block"));
    EXPECT_FALSE(power.inhibitors());
    const auto permission = power.mayInhibit();
    EXPECT_FALSE(permission.allowed);
    EXPECT_EQ(permission.unknownBecause, "the system bus cannot be reached");
    EXPECT_EQ(askToInhibit(power), false);
    EXPECT_FALSE(power.lidClosed());
    EXPECT_FALSE(power.locked());
    EXPECT_TRUE(log.contains("RevedOzovez: cannot reach the system bus"));
    EXPECT_FALSE(log.contains("did not answer in time"));
}

// Names owned, calls never answered: each question ends at its bound, and the permission is
// unknown, not refused. A service that left a call unanswered is not asked again for a while:
// the polls and questions meanwhile end at once instead of each waiting out its bound.
TEST(LogindPowerSilent, AServiceThatNeverAnswersIsLeftAloneAWhile) {
    SilentServices services;
    ASSERT_TRUE(services.ready());
    FakeLog log;
    SerialQueue main("test.main");
    LogindPower power(main, log, "Vazezi Ruvuru", services.address());
    auto permission = power.mayInhibit();
    EXPECT_FALSE(permission.allowed);
    EXPECT_EQ(permission.unknownBecause, "polkit does not answer");
    // The delay lock taken on connecting, and the first question.
    ASSERT_TRUE(waitUntil([&] { return services.calls("Inhibit") == 1 && services.calls("CheckAuthorization") == 1; }));
    EXPECT_TRUE(log.contains("RevedOzovez: logind does not answer; not asked again for 30 s"));
    EXPECT_TRUE(log.contains("RevedOzovez: polkit does not answer; not asked again for 30 s"));

    for (int call = 0; call < 3; ++call) {
        permission = power.mayInhibit();
        EXPECT_FALSE(permission.allowed);
        EXPECT_EQ(permission.unknownBecause, "polkit does not answer");
        EXPECT_FALSE(power.lidClosed());
        EXPECT_FALSE(power.locked());
        EXPECT_FALSE(power.inhibitors());
        EXPECT_FALSE(power.inhibit("sleep", "Vazezi Ruvuru", "", "block"));
    }
    EXPECT_EQ(services.calls("CheckAuthorization"), 1);
    EXPECT_EQ(services.calls("Inhibit"), 1);
    EXPECT_EQ(services.calls("Get") + services.calls("GetSessionByPID") + services.calls("ListInhibitors"), 0);
    EXPECT_FALSE(log.contains("did not answer in time"));
}

}  // namespace
