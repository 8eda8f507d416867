#include "kit/story/DayPayload.hpp"

#include "RecapFixtures.hpp"
#include "RecapWorld.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace {

using nlohmann::json;

struct World : RecapWorld {
    json payload(const std::string& utc = "2025-10-28T12:00:00Z") {
        return Recap::day(*Time::parse(utc), context, redactor);
    }
    void add(Fixture::EventSpec spec) { EXPECT_TRUE(store.upsert(Fixture::event(std::move(spec)))); }
    // A finished segment of session `session`: a prompt with `title`, and a file edit when `edits`.
    void segment(const std::string& session, const std::string& title, bool edits, const std::string& at = "08:00") {
        add({.type = "prompt", .ts = "2025-10-28T" + at + ":00.000Z", .session = session,
             .detail = {{"text", JSON::s(title)}}});
        if (edits)
            add({.type = "file_edit", .ts = "2025-10-28T" + at + ":05.000Z", .session = session,
                 .detail = {{"added", JSON::n(4)}, {"removed", JSON::n(1)}}, .target = "/src/app.cpp"});
    }
};

TEST(DayPayload, ADayWithoutActivityHasOnlyItsKeyTimeAndNoSessions) {
    World world;
    EXPECT_EQ(world.payload(), (json{{"day", "2025-10-28"}, {"updated", "2025-10-28T11:00:00.000Z"}, {"sessions", json::object()}}));
}

TEST(DayPayload, FinishedSegmentsWithTwoCandidateCardsGetAStory) {
    World world;
    world.segment("one", "Prompts only", false, "07:00");
    world.segment("two", std::string(48, 'a'), true, "08:00");
    world.segment("three", std::string(49, 'b'), true, "09:00");
    world.add({.type = "prompt", .ts = "2025-10-28T10:58:00.000Z", .session = "busy", .detail = {{"text", JSON::s("Go")}}});
    world.add({.type = "terminal", .ts = "2025-10-28T10:59:00.000Z", .session = "busy", .status = "running",
               .detail = {{"command", JSON::s("make")}}});
    world.add({.type = "file_edit", .ts = "2025-10-28T10:59:30.000Z", .session = "busy", .target = "/a.cpp"});

    const json payload = world.payload();
    std::map<std::string, std::string> titles;
    for (const auto& [id, story] : payload["sessions"].items()) {
        EXPECT_EQ(story["kind"], "session");
        EXPECT_EQ(story["id"], id);
        titles[id.substr(0, id.find('|'))] = story["title"];
    }
    const auto summaries = world.summarizer.day(world.clockNow()).blocks;
    std::map<std::string, std::string> expected;
    for (const auto& block : summaries) {
        if (block.session == "two") expected[block.id.substr(0, block.id.find('|'))] = std::string(48, 'a');
        if (block.session == "three") expected[block.id.substr(0, block.id.find('|'))] = std::string(48, 'b') + "…";
    }
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(titles, expected);  // neither the prompts-only segment nor the running one
}

TEST(DayPayload, CachedWordsGiveTheTitleAndOnlyAHeadlineMakesItAnLLMStory) {
    World world;
    world.segment("one", "Add a login page", true);
    ASSERT_TRUE(world.store.setSummary("recap3:2025-10-28", "sig", R"({"title":"Login day"})"));
    json story = world.payload()["story"];
    EXPECT_EQ(story["title"], "Login day");
    EXPECT_EQ(story["llm"], false);
    EXPECT_EQ(story["scenes"][0]["root"]["c"][2]["p"]["text"], "Your agents worked 0 min.");

    ASSERT_TRUE(world.store.setSummary("recap3:2025-10-28", "sig", R"({"headline":"You can sign in now."})"));
    story = world.payload()["story"];
    EXPECT_EQ(story["title"], "Your Tuesday with agents");
    EXPECT_EQ(story["llm"], true);
    EXPECT_EQ(story["scenes"][0]["root"]["c"][2]["p"]["text"], "You can sign in now.");
}

TEST(DayPayload, ASmallBerlinDayAsReviewed) {
    World world;
    world.add({.type = "prompt", .ts = "2025-10-28T07:00:00.000Z", .session = "web", .detail = {{"text", JSON::s("Add a login page")}}});
    world.add({.type = "terminal", .ts = "2025-10-28T07:05:00.000Z", .session = "web", .status = "error",
               .detail = {{"command", JSON::s("npm test")}, {"stdout_tail", JSON::s("11 passed, 1 failed")}, {"exit_code", JSON::n(1)}}});
    world.add({.type = "file_edit", .ts = "2025-10-28T07:10:00.000Z", .session = "web", 
               .detail = {{"added", JSON::n(40)}, {"removed", JSON::n(2)}}, .target = "/home/u/web/login.ts"});
    world.add({.type = "terminal", .ts = "2025-10-28T07:15:00.000Z", .session = "web",
               .detail = {{"command", JSON::s("npm test")}, {"stdout_tail", JSON::s("12 passed")}, {"exit_code", JSON::n(0)}}});
    world.add({.type = "terminal", .ts = "2025-10-28T07:20:00.000Z", .session = "web",
               .detail = {{"command", JSON::s("git commit -m \"Add login page\"")}, {"stdout_tail", JSON::s("[main 1a2b3c4] Add login page")}}});
    world.add({.type = "message", .ts = "2025-10-28T07:21:00.000Z", .session = "web", .detail = {{"text", JSON::s("Done.")}}});
    world.add({.type = "prompt", .ts = "2025-10-28T09:30:00.000Z", .session = "cli", .agent = "codex-cli",
               .detail = {{"text", JSON::s("Tidy the readme")}}});
    world.add({.type = "file_edit", .ts = "2025-10-28T09:35:00.000Z", .session = "cli", .agent = "codex-cli",
               .detail = {{"added", JSON::n(3)}, {"removed", JSON::n(3)}}, .target = "/home/u/web/README.md"});
    ASSERT_TRUE(world.store.setSummary("recap3:2025-10-28", "sig",
                                       R"({"title":"Sign-in arrives","headline":"Your agents added a login page.","can_now":["Sign in with a password"]})"));

    const json actual = world.payload();
    const std::string path = std::string(REVEDOZOVEZ_FIXTURES) + "/story/day-payload.json";
    std::ifstream in(path);
    const json golden = json::parse(in, nullptr, false);
    if (golden.is_discarded() || actual != golden) {
        const std::string written = ::testing::TempDir() + "day-payload.actual.json";
        std::ofstream(written) << actual.dump(2) << "\n";
        ADD_FAILURE() << "the payload differs from " << path << "; it is in " << written;
    }
}

}  // namespace
