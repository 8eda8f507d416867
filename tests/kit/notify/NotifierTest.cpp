#include "kit/notify/Notifier.hpp"

#include "kit/store/Store.hpp"
#include "kit/time/LocalCalendar.hpp"

#include "FakeClock.hpp"
#include "FakeLog.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

constexpr std::int64_t nowMs = 1'773'000'000'000;  // 2026-03-08T20:00:00Z

std::string at(double secondsBeforeNow) { return Time::string(double(nowMs) - secondsBeforeNow * 1000); }

class NotifierTest : public ::testing::Test {
protected:
    Event add(std::string session, double secondsBefore, std::string type, std::string status,
              std::string agent = "claude-code") {
        Event e(at(secondsBefore), std::move(agent), std::move(session), std::move(type), std::move(status),
                std::nullopt, Src{"cc-jsonl", "r" + std::to_string(++refs)});
        return e;
    }
    Event store(Event e) {
        EXPECT_TRUE(db.upsert(e));
        e.id = eventID(e.ts, e.sourceKey());
        return e;
    }
    Event turnEnd(const std::string& session, double secondsBefore, const std::string& status = "ok") {
        Event e = add(session, secondsBefore, "session", status);
        e.detail["op"] = JSON::s("turn_end");
        return e;
    }
    Event waiting(const std::string& tool, double secondsBefore, const std::string& agent = "claude-code") {
        Event e = add("s1", secondsBefore, "tool", "running", agent);
        e.detail["name"] = JSON::s(tool);
        e.title = "Run " + tool;
        return e;
    }
    std::vector<Notifier::Note> check(double secondsAfterNow = 0) {
        return notifier.check(Date{nowMs + std::int64_t(secondsAfterNow * 1000)});
    }

    FakeLog log;
    FakeClock clock{nowMs};
    Store db{":memory:", log, clock};
    LocalCalendar calendar{clock, "UTC", "en_US"};
    Notifier notifier{db, calendar};
    int refs = 0;
};

TEST_F(NotifierTest, TheFirstCheckOnlyLearnsAndTheNextOnlyReportsWhatIsNew) {
    ASSERT_TRUE(db.mergeMeta("s1", {{"title", JSON::s("Fix login")}}));
    store(turnEnd("s1", 120));
    store(waiting("Bash", 100));
    EXPECT_EQ(check(), std::vector<Notifier::Note>{});

    Event end = turnEnd("s1", 10);
    end.detail["text"] = JSON::s("All tests pass");
    store(end);
    EXPECT_EQ(check(), (std::vector<Notifier::Note>{{"finished", "Claude Code finished", "Fix login \u00B7 All tests pass", "s1"}}));
    EXPECT_EQ(check(), std::vector<Notifier::Note>{});

    end.detail["text"] = JSON::s("Merged again with new words");  // the same turn end stored again
    store(end);
    EXPECT_EQ(check(), std::vector<Notifier::Note>{});
}

TEST_F(NotifierTest, AWaitingCallIsDueOnlyAfterMoreThanThirtySeconds) {
    check();
    store(waiting("Bash", 0));
    EXPECT_EQ(check(30.0), std::vector<Notifier::Note>{});
    const auto notes = check(30.001);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], (Notifier::Note{"input", "Claude Code needs input", "session \u00B7 Run Bash", "s1"}));
}

TEST_F(NotifierTest, WhichRunningCallsMakeAnInputNote) {
    struct Case {
        const char* name;
        Event event;
        bool noted;
    };
    Event terminal = waiting("Bash", 100);
    terminal.type = "terminal";
    Event child = waiting("Bash", 100);
    child.parent = "s0";
    Event bare = add("s1", 100, "tool", "running");
    const std::vector<Case> cases = {
        {"ask tool at once, even for Codex", waiting("AskUserQuestion", 1, "codex-cli"), true},
        {"plan exit at once", waiting("ExitPlanMode", 1), true},
        {"Task never", waiting("Task", 500), false},
        {"Agent never", waiting("Agent", 500), false},
        {"Codex tools never", waiting("shell", 500, "codex-desktop"), false},
        {"terminal never", terminal, false},
        {"sub-agent never", child, false},
        {"no name, title or target", bare, true},
    };
    for (const auto& c : cases) {
        Notifier fresh(db, calendar);
        fresh.check(Date{nowMs});
        store(c.event);
        const auto notes = fresh.check(Date{nowMs});
        EXPECT_EQ(notes.size(), c.noted ? 1u : 0u) << c.name;
        ASSERT_TRUE(db.remove(c.event));
    }
    Notifier fresh(db, calendar);
    fresh.check(Date{nowMs});
    store(bare);
    EXPECT_EQ(fresh.check(Date{nowMs}).at(0).body, "session \u00B7 waiting for you");
}

TEST_F(NotifierTest, ATurnIsFailedWhenItsLastFinishedToolCallFailed) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> turn;  // type, status
        std::string endStatus;
        std::string kind;
    };
    const std::vector<Case> cases = {
        {"last command failed", {{"terminal", "ok"}, {"terminal", "error"}}, "ok", "failed"},
        {"a later command passed", {{"terminal", "error"}, {"file_edit", "ok"}}, "ok", "finished"},
        {"running calls do not count", {{"terminal", "interrupted"}, {"terminal", "running"}}, "ok", "failed"},
        {"no tools: the end alone", {{"message", "ok"}}, "interrupted", "failed"},
        {"no tools, good end", {{"prompt", "ok"}}, "ok", "finished"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string session = "t" + std::to_string(++n);
        store(add(session, 310, "terminal", "error"));  // a failed command of the previous turn
        store(turnEnd(session, 300));
        check();
        double when = 200;
        for (const auto& [type, status] : c.turn) store(add(session, when -= 10, type, status));
        store(turnEnd(session, 100, c.endStatus));
        const auto notes = check();
        ASSERT_EQ(notes.size(), 1u) << c.name;
        EXPECT_EQ(notes[0].kind, c.kind) << c.name;
        EXPECT_EQ(notes[0].title, "Claude Code " + c.kind) << c.name;
    }
}

TEST_F(NotifierTest, TheTurnsTextIsOneLineOfAtMost140Characters) {
    const std::string line140(140, 'x');
    std::string text200 = std::string(60, 'a') + "\n" + std::string(139, 'b');
    struct Case {
        std::string endText;
        std::string messageText;
        std::string what;
    };
    const std::vector<Case> cases = {
        {text200, "", std::string(60, 'a') + " " + std::string(79, 'b') + "\u2026"},
        {line140, "", line140},
        {"", "the last\nmessage", "the last message"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string session = "w" + std::to_string(++n);
        check();
        if (!c.messageText.empty()) {
            Event said = add(session, 150, "message", "ok");
            said.detail["text"] = JSON::s(c.messageText);
            store(said);
        }
        Event end = turnEnd(session, 100);
        if (!c.endText.empty()) end.detail["text"] = JSON::s(c.endText);
        store(end);
        EXPECT_EQ(check().at(0).body, "session \u00B7 " + c.what);
    }

    check();
    Event command = add("w9", 150, "terminal", "ok");
    command.detail["command"] = JSON::s("make test");
    store(command);
    store(turnEnd("w9", 100));
    EXPECT_EQ(check().at(0).body, "session \u00B7 ran 1 command");
}

TEST_F(NotifierTest, TheLabelIsTheFirstTextOfTitleAiTitleAndFolder) {
    ASSERT_TRUE(db.mergeMeta("s1", {{"title", JSON::n(7)}, {"ai_title", JSON::s("Tidy CSS")}, {"cwd_label", JSON::s("web")}}));
    check();
    store(waiting("AskUserQuestion", 1));
    EXPECT_EQ(check().at(0).body, "Tidy CSS \u00B7 Run AskUserQuestion");
}

TEST(NotifierNames, AgentNamesAndDayKeys) {
    for (const auto& [agent, name] : std::vector<std::pair<std::string, std::string>>{
             {"claude-code", "Claude Code"}, {"claude-desktop", "Claude Desktop"}, {"claude-cowork", "Claude Cowork"},
             {"claude-chat", "Claude"}, {"codex-desktop", "Codex"}, {"codex-cli", "Codex CLI"}, {"", "Agent"},
             {"system", "Agent"}})
        EXPECT_EQ(Notifier::agentName(agent), name) << agent;

    FakeClock clock;
    FakeLog log;
    Store store(":memory:", log, clock);
    LocalCalendar losAngeles(clock, "America/Los_Angeles", "en_US");
    Notifier notifier(store, losAngeles);
    EXPECT_EQ(notifier.dayKey(*Time::parse("2026-03-10T06:30:00Z")), "2026-03-09");  // 23:30 local
}

TEST(NotifierNote, JsonHasTheFourTextKeys) {
    const Notifier::Note note{"input", "Codex needs input", "api \u00B7 waiting for you", "s9"};
    EXPECT_EQ(note.toJSON().dump(), R"({"kind":"input","title":"Codex needs input","body":"api · waiting for you","session":"s9"})");
    EXPECT_EQ(Notifier::Note::fromJSON(nlohmann::json::parse(note.toJSON().dump())), note);
    EXPECT_EQ(Notifier::Note::fromJSON({{"kind", "input"}, {"title", "t"}, {"body", 1}, {"session", "s"}}), std::nullopt);
    EXPECT_EQ(Notifier::Note::fromJSON({{"kind", "input"}, {"title", "t"}, {"body", "b"}}), std::nullopt);
}

}  // namespace
