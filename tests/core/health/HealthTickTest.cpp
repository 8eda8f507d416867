#include "core/health/HealthTick.hpp"

#include "../ingest/IngestRig.hpp"

#include "FakeHttp.hpp"
#include "LoopbackHttpServer.hpp"
#include "platform/net/CurlHttp.hpp"

#include <gtest/gtest.h>

namespace {

using Health::Count;
using Health::Counts;

constexpr double day = 86'400;
constexpr double now = 1'735'689'600;  // the rig's clock

const Counts gathered = {{"claude-code 2.0.14", Count{5, 4, 1, {{"event_msg/x", 2}}}}};

// The health queue beside the rig's ingester, with a post the test answers.
class HealthTickTest : public ::testing::Test {
protected:
    HealthTickTest() {
        rig.ingest->addHealth(gathered);
        rig.run();
    }

    Health::Layers layers(bool withEndpoint = true) {
        Health::Post post;
        if (withEndpoint)
            post = [this](const Health::Report& report) {
                posted.push_back(report);
                return answer;
            };
        return {*rig.ingest, *rig.store, Redactor(rig.home, "", rig.defaults, log), health, log, post};
    }

    // Runs both queues until neither has work left.
    void settle() {
        while (health.runAll() + rig.queue.runAll() > 0) {}
    }

    IngestRig rig;
    ManualExecutor health{&rig.clock};
    FakeLog log;
    std::vector<Health::Report> posted;
    std::optional<long> answer;
};

TEST_F(HealthTickTest, OpensWaitsSendsAndRetriesAsTheWindowAndTheAnswerSay) {
    enum class Counters { kept, taken, givenBack };
    struct Case {
        std::string name;
        bool on;
        std::optional<std::string> since;
        std::optional<long> answer;
        std::optional<std::string> app;
        bool endpoint;
        Counters counters;
        bool posted;
        std::optional<std::string> sinceAfter;
        std::string logLine;
    };
    const std::string nowText = "1735689600.0";
    const std::string dayAgo = Health::sinceText(now - day);
    const std::string almost = Health::sinceText(now - day + 1);
    const std::vector<Case> cases = {
        {"off drops the counters and the window", false, dayAgo, 200, "0.1.0", true, Counters::taken, false, std::nullopt, ""},
        {"off with no window", false, std::nullopt, 200, "0.1.0", true, Counters::taken, false, std::nullopt, ""},
        {"first tick seen on opens a window", true, std::nullopt, 200, "0.1.0", true, Counters::taken, false, nowText, ""},
        {"86,399 s into the window", true, almost, 200, "0.1.0", true, Counters::kept, false, almost, ""},
        {"86,400 s: sent", true, dayAgo, 200, "0.1.0", true, Counters::taken, true, nowText, "HTTP 200"},
        {"a redirect is a final answer", true, dayAgo, 302, "0.1.0", true, Counters::taken, true, nowText, "HTTP 302"},
        {"refused for good", true, dayAgo, 404, "0.1.0", true, Counters::taken, true, nowText, "HTTP 404"},
        {"throttled", true, dayAgo, 429, "0.1.0", true, Counters::givenBack, true, dayAgo, "HTTP 429"},
        {"server trouble", true, dayAgo, 503, "0.1.0", true, Counters::givenBack, true, dayAgo, "HTTP 503"},
        {"no answer", true, dayAgo, std::nullopt, "0.1.0", true, Counters::givenBack, true, dayAgo, "unreachable"},
        {"no app version", true, dayAgo, 200, std::nullopt, true, Counters::taken, false, nowText, ""},
        {"an app version that fails", true, dayAgo, 200, "0.1 beta", true, Counters::taken, false, nowText, ""},
        {"no endpoint", true, dayAgo, 200, "0.1.0", false, Counters::taken, false, nowText, ""},
        {"a window in the future", true, Health::sinceText(now + 60), 200, "0.1.0", true, Counters::taken, false, nowText, ""},
        {"nan", true, "nan", 200, "0.1.0", true, Counters::taken, false, nowText, ""},
        {"inf", true, "inf", 200, "0.1.0", true, Counters::taken, false, nowText, ""},
        {"a leading blank", true, " " + dayAgo, 200, "0.1.0", true, Counters::taken, false, nowText, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Counters as gathered, whatever the case before left.
        rig.ingest->takeHealth([](Counts) {});
        rig.ingest->addHealth(gathered);
        rig.run();
        ASSERT_TRUE(rig.store->set("health.since", c.since));
        posted.clear();
        log.clear();
        answer = c.answer;
        bool done = false;

        health.post([&] {
            Health::tick(layers(c.endpoint), c.app, c.on, now, [&] {
                EXPECT_TRUE(health.isCurrent());
                done = true;
            });
        });
        settle();

        EXPECT_TRUE(done);
        EXPECT_EQ(posted.size(), c.posted ? 1u : 0u);
        EXPECT_EQ(rig.store->get("health.since"), c.sinceAfter);
        EXPECT_EQ(rig.health(), c.counters == Counters::taken ? Counts{} : gathered);
        if (c.logLine.empty()) EXPECT_TRUE(log.lines().empty());
        else EXPECT_EQ(log.lines(), std::vector<std::string>{"RevedOzovez: parse health report → " + c.logLine});
    }
}

TEST_F(HealthTickTest, ReportsWhatWasGatheredAndTakesItFromTheIngestQueue) {
    ASSERT_TRUE(rig.store->set("health.since", Health::sinceText(now - day)));
    answer = 200;
    bool done = false;

    health.post([&] { Health::tick(layers(), "0.1.0", true, now, [&] { done = true; }); });
    EXPECT_EQ(health.runAll(), 1u);  // then the tick waits for the ingest queue
    EXPECT_FALSE(done);
    rig.run();
    EXPECT_TRUE(posted.empty());      // the post does not run on the ingest queue
    settle();

    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], (Health::Report{"0.1.0", {{"claude-code", "2.0.14", 5, 4, 1, {{"event_msg/x", 2}}}}}));
}

TEST_F(HealthTickTest, TheLoopTicksAMinuteAfterStartThenAnHourAfterEachTickEnded) {
    FakeDefaults settings;
    Health::run(layers(), settings, rig.clock, "0.1.0");

    // A tick starts by asking the ingest queue for the counters.
    auto ticking = [&] { return rig.queue.readyCount() > 0; };
    health.advance(59.999);
    EXPECT_FALSE(ticking());
    health.advance(0.001);
    EXPECT_TRUE(ticking());

    // While that tick has not ended, no other starts.
    health.advance(7'200);
    EXPECT_EQ(rig.queue.readyCount(), 1u);
    settle();
    EXPECT_FALSE(ticking());

    health.advance(3'599.999);
    EXPECT_FALSE(ticking());
    health.advance(0.001);
    EXPECT_TRUE(ticking());
}

TEST_F(HealthTickTest, TheLoopReadsTheSettingAtEachTick) {
    struct Case {
        std::string name;
        std::optional<nlohmann::json> share;
        bool on;
    };
    const std::vector<Case> cases = {
        {"true", true, true},
        {"false", false, false},
        {"absent", std::nullopt, false},
        {"the text true", "true", false},
        {"the number 1", 1, false},
    };
    FakeDefaults settings;
    Health::run(layers(), settings, rig.clock, "0.1.0");
    // Ticks come at 60 s and then every 3,600 s: each step of 3,600 s below holds one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(rig.store->set("health.since", std::nullopt));
        if (c.share) {
            ASSERT_TRUE(settings.set("health.share", *c.share));
        } else {
            settings.remove("health.share");
        }
        health.advance(3'600);
        settle();
        // On, a first tick opens a window; off, there is none.
        EXPECT_EQ(rig.store->get("health.since").has_value(), c.on);
    }
}

TEST(HealthEndpoint, TakesTheEnvironmentThenTheSettingAndRefusesUnsafeAddresses) {
    struct Case {
        std::string name;
        std::optional<std::string> environment;
        std::optional<nlohmann::json> setting;
        std::optional<std::string> url;
        std::string log;
    };
    const std::string none = "RevedOzovez: parse health report: no endpoint is set (\"health.url\" or QUOBEL_HEALTH_URL), so nothing is sent";
    const std::vector<Case> cases = {
        {"neither", std::nullopt, std::nullopt, std::nullopt, none},
        {"an empty setting", std::nullopt, "", std::nullopt, none},
        {"a setting that is no text", std::nullopt, 5, std::nullopt, none},
        {"the setting", std::nullopt, "https://health.example.com/api/health", "https://health.example.com/api/health", ""},
        {"the environment wins", "http://127.0.0.1:9/api/health", "https://health.example.com/api/health",
         "http://127.0.0.1:9/api/health", ""},
        {"plain http elsewhere", "http://health.example.com/api/health?key=s3cret", std::nullopt, std::nullopt,
         "RevedOzovez: parse health report: the endpoint is not used: plain http to a host other than this computer"},
        {"not a URL", "health.example.com", std::nullopt, std::nullopt,
         "RevedOzovez: parse health report: the endpoint is not used: not a URL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDefaults settings;
        FakeLog log;
        if (c.setting) {
            ASSERT_TRUE(settings.set("health.url", *c.setting));
        }

        EXPECT_EQ(Health::endpoint(c.environment, settings, log), c.url);
        EXPECT_EQ(log.lines(), c.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.log});
    }
}

TEST(HealthPost, PostsCompactJsonWithItsTwoHeadersWithinThirtySeconds) {
    FakeHttp http;
    http.queue(Http::Answer{429, "slow down"});
    const Health::Report report{"0.1.0", {{"codex", "1.0", 1, 1, 0, {}}}};

    EXPECT_EQ(Health::post(http, "https://health.example.com/api/health", report), 429);
    EXPECT_EQ(Health::post(http, "https://health.example.com/api/health", report), std::nullopt);

    const auto sent = http.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].url, "https://health.example.com/api/health");
    EXPECT_EQ(sent[0].headers, (std::vector<std::pair<std::string, std::string>>{
                                   {"content-type", "application/json"}, {"user-agent", "RevedOzovez"}}));
    EXPECT_EQ(sent[0].body, Health::encode(report));
    EXPECT_EQ(sent[0].timeoutSeconds, 30);
}

// The answer's body is not read: however long it is, the status is what came.
TEST(HealthPost, AnAnswerPastTheCapStillGivesItsStatus) {
    CurlHttp::globalInit();
    CurlHttp http;
    const Health::Report report{"0.1.0", {{"codex", "1.0", 1, 1, 0, {}}}};
    struct Case {
        std::string name;
        int status;
        std::size_t bodyBytes;
    };
    const std::vector<Case> cases = {
        {"small", 200, 2},
        {"past 64 KiB", 200, 64 * 1024 + 1},
        {"a long error page", 503, 200 * 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server(
            [&](const auto&) { return LoopbackHttpServer::answer(c.status, std::string(c.bodyBytes, 'x')); });
        EXPECT_EQ(Health::post(http, server.url("/api/health"), report), c.status);
    }
}

TEST(HealthSince, WritesFixedNotationAndReadsBackOnlyFinitePastTimes) {
    EXPECT_EQ(Health::sinceText(1'735'689'600), "1735689600.0");
    EXPECT_EQ(Health::sinceText(1'735'689'600.25), "1735689600.25");
    EXPECT_EQ(Health::sinceText(0.1), "0.1");
    struct Case {
        std::string text;
        std::optional<double> seconds;
    };
    const std::vector<Case> cases = {
        {"1735689600.0", 1'735'689'600},  {"1735689600", 1'735'689'600}, {"1.7e9", 1.7e9},
        {"1735689600.5", std::nullopt},   // after now
        {"nan", std::nullopt},            {"inf", std::nullopt},         {"-inf", std::nullopt},
        {" 1", std::nullopt},             {"1 ", std::nullopt},          {"", std::nullopt},
        {"x", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Health::readSince(c.text, 1'735'689'600), c.seconds);
    }
}

}  // namespace
