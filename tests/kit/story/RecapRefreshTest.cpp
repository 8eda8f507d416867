#include "kit/llm/LLMClient.hpp"
#include "kit/recap/DayLoader.hpp"
#include "kit/redact/Redactor.hpp"
#include "kit/store/Store.hpp"
#include "kit/story/RecapPrompt.hpp"
#include "kit/story/RecapRefresh.hpp"
#include "kit/summary/Summarizer.hpp"
#include "kit/time/LocalCalendar.hpp"

#include "RecapFixtures.hpp"
#include "RecapWorld.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

const std::string planted = "ghp_" + std::string("A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r8");

struct World : RecapWorld {
    World() {
        // A day with something to show: two prompts, one holding a token.
        EXPECT_TRUE(store.upsert(Fixture::event({.type = "prompt", .ts = "2025-10-28T09:00:00.000Z",
                                                 .detail = {{"text", JSON::s("use " + planted + " please")}}})));
        EXPECT_TRUE(store.upsert(Fixture::event({.type = "prompt", .ts = "2025-10-28T09:05:00.000Z"})));
    }
    bool refresh(const std::string& utc = "2025-10-28T12:00:00Z") {
        return Recap::refreshLLM(*Time::parse(utc), context, client, redactor, random, log);
    }
    std::optional<json> stored(const std::string& day = "2025-10-28") { return cached("recap2:" + day); }
    std::string signature() { return Recap::daySignature(Recap::load(clockNow(), context).facts); }
};

TEST(RecapRefresh, StoresTheReplyObjectWithItsTimeAndSeed) {
    World world;
    world.reply("Here you go: {\"title\":\"Big day\",\"at\":\"model\",\"scenes\":[]} Enjoy!");
    EXPECT_TRUE(world.refresh());
    const auto stored = world.stored();
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["title"], "Big day");
    EXPECT_EQ((*stored)["at"], "2025-10-28T11:00:00.000Z");
    EXPECT_EQ((*stored)["seed"], 7);
    const auto sent = world.http.sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto body = json::parse(sent[0].body);
    EXPECT_EQ(body["max_tokens"], 9000);
    EXPECT_NE(body["system"].get<std::string>().find("(style seed: 7)."), std::string::npos);
    EXPECT_EQ(sent[0].body.find(planted), std::string::npos);  // the prompt went through the redactor
    EXPECT_EQ(world.store.summary("recap2:2025-10-28")->sig, world.signature());

    // Same signature: no request.
    world.clock.advance(7200);
    EXPECT_FALSE(world.refresh());
    EXPECT_EQ(world.http.sent().size(), 1u);
}

TEST(RecapRefresh, TodaysReplyIsKeptForHalfAnHourPastDaysAreRefreshedAtOnce) {
    struct Case {
        std::string name, day;
        std::int64_t ageSeconds;
        bool asks;
    };
    const std::vector<Case> cases = {{"today, 10 minutes", "2025-10-28", 600, false},
                                     {"today, 31 minutes", "2025-10-28", 1860, true},
                                     {"yesterday, 1 minute", "2025-10-27", 60, true}};
    for (const auto& c : cases) {
        World world;
        EXPECT_TRUE(world.store.upsert(Fixture::event({.type = "prompt", .ts = "2025-10-27T09:00:00.000Z"})));
        const std::string at = Time::string(Date{world.clock.nowMs() - c.ageSeconds * 1000});
        ASSERT_TRUE(world.store.setSummary("recap2:" + c.day, "old-signature", json{{"at", at}}.dump()));
        world.reply("{\"title\":\"t\"}");
        world.refresh(c.day + "T12:00:00Z");
        EXPECT_EQ(world.http.sent().size(), c.asks ? 1u : 0u) << c.name;
    }
}

TEST(RecapRefresh, UnparsableRepliesAreLoggedAndNothingIsStored) {
    struct Case {
        std::string answer;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"no braces here.", "RevedOzovez recap: unparsable LLM reply (15 chars): no braces here."},
        {"{\"a\":1} {\"b\":2}", "RevedOzovez recap: unparsable LLM reply (15 chars): {\"a\":1} {\"b\":2}"},
        {"} backwards {", "unparsable LLM reply (13 chars)"},
        {"line\nbreak", "line\\u000abreak"},
    };
    for (const auto& c : cases) {
        World world;
        world.reply(c.answer);
        EXPECT_FALSE(world.refresh()) << c.answer;
        EXPECT_TRUE(world.log.contains(c.logged)) << c.answer;
        EXPECT_FALSE(world.stored()) << c.answer;
    }
}

TEST(RecapRefresh, ADayWithNothingToShowAsksNothing) {
    World world;
    world.random = FakeRandom{{999}};
    EXPECT_FALSE(world.refresh("2025-10-20T12:00:00Z"));
    EXPECT_TRUE(world.http.sent().empty());
    world.reply("{}");
    EXPECT_TRUE(world.refresh());
    EXPECT_NE(json::parse(world.http.sent()[0].body)["system"].get<std::string>().find("(style seed: 999)."),
              std::string::npos);
}

}  // namespace
