#include "kit/llm/SessionWords.hpp"

#include "RecapFixtures.hpp"
#include "RecapWorld.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

Event message(const std::string& id, const std::string& text, const std::string& phase = "") {
    JSONMap detail = {{"text", JSON::s(text)}};
    if (!phase.empty()) detail["phase"] = JSON::s(phase);
    return Fixture::event({.type = "message", .detail = detail, .id = id});
}

Event prompt(const std::string& id, const std::string& text = "go on") {
    return Fixture::event({.type = "prompt", .detail = {{"text", JSON::s(text)}}, .id = id});
}

// `n` characters of plain words.
std::string prose(std::size_t n) {
    std::string out;
    while (out.size() < n) out += "go on ";
    return out.substr(0, n);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    out.push_back(text.substr(start));
    return out;
}

TEST(SessionWords, RepliesAreTheLastWordsBeforeEachPromptAndAtTheEnd) {
    const std::vector<Event> events = {prompt("p1"),      message("m1", "first"),
                                       message("m2", "second"), message("m3", "third"),
                                       prompt("p2"),      message("m4", "thinking", "commentary"),
                                       message("m5", ""), prompt("p3"),
                                       message("m6", "done"), message("m7", "aside", "commentary")};
    EXPECT_EQ(SessionWords::replyIDs(events), (std::set<std::string>{"m3", "m6"}));
}

TEST(SessionWords, TheDigestGivesOneLinePerEventThatTellsSomething) {
    RecapWorld world;
    JSONMap test = {{"command", JSON::s("cd /w && npm test")}, {"stdout_tail", JSON::s("12 passed\n1 failed")},
                    {"stderr_tail", JSON::s("warn")}, {"exit_code", JSON::n(1.9)}, {"category", JSON::s("test")}};
    JSONMap git = {{"command", JSON::s("git push")}, {"stdout_tail", JSON::s("done")}, {"exit_code", JSON::n(0)},
                   {"category", JSON::s("git")}};
    JSONMap huge = {{"command", JSON::s("make")}, {"stdout_tail", JSON::s("x")}, {"exit_code", JSON::n(1e300)}};
    const std::vector<Event> events = {
        prompt("p1", "fix\nthe build"),
        Fixture::event({.type = "terminal", .detail = test, .id = "t1"}),
        Fixture::event({.type = "terminal", .detail = git, .id = "t2"}),
        Fixture::event({.type = "terminal", .status = "error", .detail = huge, .id = "t3"}),
        Fixture::event({.type = "terminal", .detail = git, .id = "t4"}),  // heads no card
        message("m1", "looking", "commentary"),
        message("m2", "on\nit"),
        Fixture::event({.type = "click", .app = "Safari", .target = "Sign in"}),
        Fixture::event({.type = "file_edit", .detail = {{"added", JSON::n(4.7)}, {"removed", JSON::b(true)}}, .target = "a.cpp"}),
        Fixture::event({.type = "file_read", .target = "b.cpp"}),
        message("m3", "all\ngreen"),
    };
    const auto summary = Fixture::summary({.title = "Fix build",
                                           .cards = {Fixture::card({.command = "npm test", .id = "t1"}),
                                                     Fixture::card({.command = "git push", .id = "t2"}),
                                                     Fixture::card({.command = "make", .id = "t3"})}});
    EXPECT_EQ(lines(SessionWords::digest(summary, events, world.redactor)),
              (std::vector<std::string>{"Agent: claude-code. Project: ?. Title: Fix build.",
                                        "USER: fix",
                                        "the build",
                                        "CMD[t1] npm test → ok exit 1 | 12 passed ⏎ 1 failed warn",
                                        "CMD[t2] git push → ok exit 0",
                                        "CMD[t3] make → error | x ",
                                        "AGENT: on",
                                        "it",
                                        "CLICK Safari Sign in",
                                        "EDIT a.cpp +4/-0",
                                        "REPLY[m3]: all ⏎ green"}));
}

TEST(SessionWords, TheDigestCutsItsTextsKeepsTheFirst400EventsAndIsRedacted) {
    RecapWorld world;
    const std::string planted = "ghp_" + std::string("A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r8");
    std::vector<Event> events = {prompt("p0", prose(250) + " " + planted)};
    for (int i = 1; i < 1000; ++i) events.push_back(message("m" + std::to_string(i), prose(200)));
    events.push_back(prompt("p1000"));
    const auto summary = Fixture::summary({.title = "Long", .cwd_label = "app"});
    const auto digest = lines(SessionWords::digest(summary, events, world.redactor));
    ASSERT_EQ(digest.size(), 401u);
    EXPECT_EQ(digest[0], "Agent: claude-code. Project: app. Title: Long.");
    EXPECT_EQ(digest[1], "USER: " + prose(200) + "…");
    EXPECT_EQ(digest[2], "AGENT: " + prose(160) + "…");
    EXPECT_EQ(digest[400], "AGENT: " + prose(160) + "…");  // m399; m999 is the reply, past the cut
    EXPECT_EQ(SessionWords::replyIDs(events), (std::set<std::string>{"m999"}));

    events[0] = prompt("p0", "use " + planted);
    EXPECT_EQ(SessionWords::digest(summary, events, world.redactor).find(planted), std::string::npos);
}

TEST(SessionWords, TheAnswersWordsAreTakenCutAndRedacted) {
    const std::string planted = "ghp_" + std::string("A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r8");
    struct Case {
        std::string name;
        std::string answer;
        std::optional<json> words;
    };
    const std::vector<Case> cases = {
        {"prose around the object", "Here: {\"line\":\"ran tests\",\"mood\":1} ok", json{{"line", "ran tests"}}},
        {"a closing brace before the first", "} {\"line\":\"x\"", std::nullopt},
        {"no line", "{\"cards\":{}}", std::nullopt},
        {"a map of the wrong kind", "{\"line\":\"x\",\"cards\":[\"a\"]}", std::nullopt},
        {"cut and redacted",
         json{{"line", prose(130)}, {"cards", {{"c1", prose(90)}}},
              {"replies", {{"m1", "key " + planted}}}}.dump(),
         json{{"line", prose(120) + "…"}, {"cards", {{"c1", prose(80) + "…"}}}, {"replies", {{"m1", "key <SECRET>"}}}}},
    };
    for (const auto& c : cases) {
        RecapWorld world;
        world.reply(c.answer);
        const auto words = SessionWords::callLLM(world.client, world.redactor, world.log, "relay", "PROMPT");
        EXPECT_EQ(words ? std::optional(words->toJSON()) : std::nullopt, c.words) << c.name;
        EXPECT_EQ(world.sentBody()["max_tokens"], 3000) << c.name;
        EXPECT_FALSE(world.log.contains(planted)) << c.name;
    }
}

struct World : RecapWorld {
    // A segment of `count` events of session `session` at `last` (UTC time of day), the last a command.
    void segment(const std::string& session, int count, const std::string& last, const std::string& status = "ok") {
        for (int i = 0; i < count; ++i) {
            const bool final = i == count - 1;
            EXPECT_TRUE(store.upsert(Fixture::event({.type = final ? "terminal" : "prompt",
                                                     .ts = "2025-10-28T" + last + ".000Z",
                                                     .session = session,
                                                     .status = final ? status : "ok"})));
        }
    }
    int refresh() { return SessionWords::refreshLLM(summarizer, client, redactor, log, clockNow()); }
};

TEST(SessionWords, RefreshAsksOnceForEachSettledSegment) {
    struct Case {
        std::string name;
        int events;
        std::string last, status;
        int stored;
    };
    const std::vector<Case> cases = {
        {"2 events", 2, "10:00:00", "ok", 0},
        {"3 events, ended an hour ago", 3, "10:00:00", "ok", 1},
        {"3 events, ended 121 s ago", 3, "10:57:59", "ok", 1},
        {"3 events, ended 120 s ago", 3, "10:58:00", "ok", 0},
        {"running", 3, "10:52:00", "running", 0},
    };
    for (const auto& c : cases) {
        World world;
        world.segment("s", c.events, c.last, c.status);
        world.reply("{\"line\":\"fixed it\"}");
        EXPECT_EQ(world.refresh(), c.stored) << c.name;
        EXPECT_EQ(world.http.sent().size(), std::size_t(c.stored)) << c.name;
    }
}

TEST(SessionWords, RefreshStoresTheWordsUnderTheSegmentAndAsksAgainOnlyWhenItChanges) {
    World world;
    world.segment("s", 3, "10:00:00");
    world.reply("{\"line\":\"fixed it\"}");
    EXPECT_EQ(world.refresh(), 1);
    auto blocks = world.summarizer.day(world.clockNow()).blocks;
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].line, "fixed it");
    EXPECT_EQ(world.store.summary(blocks[0].id)->sig, "r2-3-2025-10-28T10:00:00.000Z-0");

    EXPECT_EQ(world.refresh(), 0);  // unchanged: nothing sent
    EXPECT_EQ(world.http.sent().size(), 1u);

    EXPECT_TRUE(world.store.upsert(Fixture::event({.type = "prompt", .ts = "2025-10-28T10:01:00.000Z", .session = "s"})));
    world.reply("not words");
    EXPECT_EQ(world.refresh(), 0);  // asked, but no words: the older row stays
    EXPECT_EQ(world.store.summary(blocks[0].id)->sig, "r2-3-2025-10-28T10:00:00.000Z-0");
    world.reply("{\"line\":\"fixed it again\"}");
    EXPECT_EQ(world.refresh(), 1);
    EXPECT_EQ(world.summarizer.day(world.clockNow()).blocks[0].line, "fixed it again");
    EXPECT_EQ(world.http.sent().size(), 3u);

    world.refuseSummaryWrites();  // the answer came, but the store did not take it: nothing counted
    EXPECT_TRUE(world.store.upsert(Fixture::event({.type = "prompt", .ts = "2025-10-28T10:02:00.000Z", .session = "s"})));
    world.reply("{\"line\":\"lost\"}");
    EXPECT_EQ(world.refresh(), 0);
    EXPECT_EQ(world.http.sent().size(), 4u);
}

}  // namespace
