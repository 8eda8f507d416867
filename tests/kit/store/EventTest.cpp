#include "kit/store/Event.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

namespace {

Event sample(std::optional<std::string> title = std::nullopt) {
    return Event("2025-01-01T00:00:00.000Z", "claude-code", "s1", "tool", "running",
                 std::move(title), Src{"cc-jsonl", "r1"});
}

TEST(EventTest, FreshEventHasOnlyItsArguments) {
    Event e = sample();
    EXPECT_EQ(e.v, 1);
    EXPECT_EQ(e.id, "");
    EXPECT_TRUE(e.detail.empty());
    EXPECT_FALSE(e.end_ts || e.turn || e.parent || e.app || e.bundle || e.target || e.point ||
                 e.frame || e.frame_hi || e.title);
}

TEST(EventTest, JsonFormOfFreshEventHasRequiredKeysInFieldOrder) {
    EXPECT_EQ(*sample().encode(),
              R"({"v":1,"id":"","ts":"2025-01-01T00:00:00.000Z","agent":"claude-code",)"
              R"("session":"s1","type":"tool","status":"running","detail":{},)"
              R"("src":{"kind":"cc-jsonl","ref":"r1"}})");
    auto withTitle = *sample("T").toJson<nlohmann::json>();
    EXPECT_EQ(withTitle.size(), 10u);
    EXPECT_EQ(withTitle["title"], "T");
}

TEST(EventTest, EveryFieldSurvivesTheRoundTrip) {
    Event e = sample("T");
    e.v = 2;
    e.id = "x";
    e.end_ts = "2025-01-01T00:00:01.000Z";
    e.turn = "t";
    e.parent = "agent-1";
    e.app = "Safari";
    e.bundle = "com.apple.Safari";
    e.target = "/tmp/a";
    e.point = std::vector<double>{1.5, -2};
    e.frame = "f.jpg";
    e.frame_hi = "g.jpg";
    e.detail = {{"n", JSON::n(3)}, {"l", JSON::a({JSON::s("x"), JSON::null(), JSON::b(false)})}};
    EXPECT_EQ(Event::decode(*e.encode()), e);
}

TEST(EventTest, NonFiniteNumberCannotBeWritten) {
    Event e = sample();
    e.detail["x"] = JSON::n(NAN);
    EXPECT_EQ(e.encode(), std::nullopt);
    e.detail.clear();
    e.point = std::vector<double>{INFINITY};
    EXPECT_EQ(e.toJson<nlohmann::json>(), std::nullopt);
}

TEST(EventTest, DecodingIsStrict) {
    const std::string base =
        R"("id":"i","ts":"t","agent":"a","session":"s","type":"y","status":"ok",)"
        R"("src":{"kind":"k","ref":"r"})";
    struct Case {
        std::string text;
        bool decodes;
    };
    const Case cases[] = {
        {"{\"v\":1," + base + ",\"detail\":{}}", true},
        {"{\"v\":1," + base + "}", false},                                  // no detail
        {"{" + base + ",\"detail\":{}}", false},                            // no v
        {"{\"v\":1," + base + ",\"detail\":{\"d\":{\"a\":1}}}", false},     // object detail
        {"{\"v\":1," + base + ",\"detail\":{\"d\":[[{\"a\":1}]]}}", false}, // nested object
        {"{\"v\":1," + base + ",\"detail\":{},\"end_ts\":null}", true},
        {"{\"v\":1," + base + ",\"detail\":{},\"end_ts\":5}", false},
        {"{\"v\":1," + base + ",\"detail\":{},\"point\":[1,\"2\"]}", false},
        {"{\"v\":1.5," + base + ",\"detail\":{}}", false},
        {"{\"v\":\"1\"," + base + ",\"detail\":{}}", false},
        {"{\"v\":1," + base + ",\"detail\":null}", false},
        {"{\"v\":1," + base + ",\"detail\":{},\"extra\":{\"a\":1}}", true},
        {R"({"v":1,"id":"i","ts":"t","agent":"a","session":"s","type":"y","status":"ok",)"
         R"("src":{"kind":"k"},"detail":{}})",
         false},
        {"[]", false},
        {"not json", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Event::decode(c.text).has_value(), c.decodes) << c.text;
}

// The store's texts are read by a faster reader than nlohmann's; both must give the same event,
// or none, for every text, including those the faster one leaves to the other.
TEST(EventTest, DecodingAgreesWithTheJsonReader) {
    const std::string base =
        R"("id":"i","ts":"t","agent":"a","session":"s","type":"y","status":"ok",)"
        R"("src":{"kind":"k","ref":"r"})";
    auto event = [&](const std::string& more) { return "{\"v\":1," + base + "," + more + "}"; };
    std::string deep = "0";
    for (int i = 0; i < 1500; ++i) deep = "[" + deep + "]";
    const std::string cases[] = {
        event(R"("detail":{"l":["x\n\u00e9",null,false,[]],"n":-3.25},"title":"T","end_ts":"e","turn":"t",)"
              R"("parent":"p","app":"A","bundle":"b","target":"\/x","point":[1.5,-2],"frame":"f","frame_hi":"g")"),
        event(R"("detail":{"a":-0,"b":-0.0,"c":1e-400,"d":18446744073709551615,"e":18446744073709551616})"),
        event(R"("detail":{"a":-9223372036854775809,"b":1e400,"c":123456789012345678901234567890})"),
        event(R"("detail":{"a":1,"a":{"x":1}})"),            // the last of a key given twice wins
        event(R"("detail":{"a":{"x":1},"a":1})"),
        event(R"("detail":{},"ts":5)"),
        event(R"("detail":{},"title":null,"title":"T")"),
        event(R"("detail":{},"src":{"kind":"k","ref":"r","ref":"q"})"),
        event(R"("detail":{"s":"\ud83d\ude00","t":"\ud800","u":"\udc00x"})"),
        event(R"("detail":{"s":"\ud83d\ude00"})"),
        event(R"("detail":{"\u0073":"escaped key"},"\u0074itle":"T")"),
        event(R"("detail":{"s":"bad \x"})"),
        event("\"detail\":{\"s\":\"\xff\"}"),             // not UTF-8
        event(R"("detail":{"d":)" + deep + "}"),
        event(R"("detail":{},"point":[1,-0,1e400])"),
        event(R"("detail":{},"point":[])"),
        event(R"("detail":{},"point":null,"frame":null)"),
        "{\"v\":9223372036854775807," + base + ",\"detail\":{}}",
        "{\"v\":9223372036854775808," + base + ",\"detail\":{}}",
        "{\"v\":-9223372036854775808," + base + ",\"detail\":{}}",
        "{\"v\":3.0," + base + ",\"detail\":{}}",
        "{\"v\":1e19," + base + ",\"detail\":{}}",
        "{\"v\":true," + base + ",\"detail\":{}}",
        "\xEF\xBB\xBF" + event(R"("detail":{})"),              // a byte-order mark
        event(R"("detail":{})") + " x",
        event(R"("detail":{})") + " \n",
        "[" + event(R"("detail":{})") + "]",
        "",
    };
    for (const std::string& text : cases) {
        const auto value = nlohmann::json::parse(text, nullptr, false);
        const auto expected = value.is_discarded() ? std::nullopt : Event::fromJson(value);
        EXPECT_EQ(Event::decode(text), expected) << text;
    }
}

TEST(EventTest, DecodingKeepsVersionAndDetailCases) {
    auto e = Event::decode(
        R"({"v":2,"id":"i","ts":"t","agent":"a","session":"s","type":"y","status":"ok",)"
        R"("src":{"kind":"k","ref":"r"},"end_ts":null,)"
        R"("detail":{"a":[1,"x",true,null,[2]],"b":true,"n":1,"s":"1"}})");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->v, 2);
    EXPECT_FALSE(e->end_ts);
    EXPECT_EQ(e->detail.at("a"), JSON::a({JSON::n(1), JSON::s("x"), JSON::b(true), JSON::null(),
                                          JSON::a({JSON::n(2)})}));
    EXPECT_EQ(e->detail.at("b"), JSON::b(true));
    EXPECT_EQ(e->detail.at("n"), JSON::n(1));
    EXPECT_EQ(e->detail.at("s"), JSON::s("1"));
}

TEST(EventTest, MergeFollowsTheFieldRules) {
    struct Case {
        const char* what;
        void (*stored)(Event&);
        void (*incoming)(Event&);
        void (*check)(const Event&);
    };
    const Case cases[] = {
        {"final status stays", [](Event& s) { s.status = "ok"; },
         [](Event& i) { i.status = "running"; }, [](const Event& m) { EXPECT_EQ(m.status, "ok"); }},
        {"final status arrives", [](Event& s) { s.status = "running"; },
         [](Event& i) { i.status = "error"; },
         [](const Event& m) { EXPECT_EQ(m.status, "error"); }},
        {"running stays running", [](Event& s) { s.status = "running"; },
         [](Event& i) { i.status = "running"; },
         [](const Event& m) { EXPECT_EQ(m.status, "running"); }},
        {"tool gets specific", [](Event& s) { s.type = "tool"; },
         [](Event& i) { i.type = "file_edit"; },
         [](const Event& m) { EXPECT_EQ(m.type, "file_edit"); }},
        {"specific stays", [](Event& s) { s.type = "file_edit"; }, [](Event& i) { i.type = "tool"; },
         [](const Event& m) { EXPECT_EQ(m.type, "file_edit"); }},
        {"other type stays", [](Event& s) { s.type = "terminal"; }, [](Event& i) { i.type = "web"; },
         [](const Event& m) { EXPECT_EQ(m.type, "terminal"); }},
        {"target follows", [](Event& s) { s.target = "a"; }, [](Event& i) { i.target = "b"; },
         [](const Event& m) { EXPECT_EQ(m.target, "b"); }},
        {"title stays", [](Event& s) { s.title = "a"; }, [](Event& i) { i.title = "b"; },
         [](const Event& m) { EXPECT_EQ(m.title, "a"); }},
        {"missing title filled", [](Event&) {}, [](Event& i) { i.title = "b"; },
         [](const Event& m) { EXPECT_EQ(m.title, "b"); }},
        {"end kept", [](Event& s) { s.end_ts = "e"; }, [](Event&) {},
         [](const Event& m) { EXPECT_EQ(m.end_ts, "e"); }},
        {"end follows", [](Event& s) { s.end_ts = "e"; }, [](Event& i) { i.end_ts = "f"; },
         [](const Event& m) { EXPECT_EQ(m.end_ts, "f"); }},
        {"frame stays", [](Event& s) { s.frame = "a"; }, [](Event& i) { i.frame = "b"; },
         [](const Event& m) { EXPECT_EQ(m.frame, "a"); }},
        {"unknown agent learns", [](Event& s) { s.agent = "unknown"; },
         [](Event& i) { i.agent = "codex-cli"; },
         [](const Event& m) { EXPECT_EQ(m.agent, "codex-cli"); }},
        {"known agent stays", [](Event& s) { s.agent = "claude-code"; },
         [](Event& i) { i.agent = "unknown"; },
         [](const Event& m) { EXPECT_EQ(m.agent, "claude-code"); }},
        {"details merge",
         [](Event& s) { s.detail = {{"x", JSON::n(1)}, {"y", JSON::n(2)}}; },
         [](Event& i) { i.detail = {{"y", JSON::n(3)}, {"z", JSON::n(4)}}; },
         [](const Event& m) {
             EXPECT_EQ(m.detail, (JSONMap{{"x", JSON::n(1)}, {"y", JSON::n(3)}, {"z", JSON::n(4)}}));
         }},
        {"identity stays",
         [](Event& s) { s.id = "first"; },
         [](Event& i) { i.id = "second"; i.ts = "later"; i.src.ref = "other"; i.v = 9; },
         [](const Event& m) {
             EXPECT_EQ(m.id, "first");
             EXPECT_EQ(m.ts, sample().ts);
             EXPECT_EQ(m.src, sample().src);
             EXPECT_EQ(m.v, 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Event stored = sample(), incoming = sample();
        c.stored(stored);
        c.incoming(incoming);
        stored.merge(incoming);
        c.check(stored);
    }
}

TEST(EventTest, EventIdsOfTheExamples) {
    EXPECT_EQ(eventID("2025-01-01T00:00:00.000Z", "cc-jsonl|s1|r1"), "00m5d4ruo0-nmltjfm0xhgt");
    EXPECT_EQ(eventID("not a time", "macos|x|y"), "0000000000-whdi2jj8mqz9");
    EXPECT_EQ(eventID("2025-01-01T00:00:00Z", "k").substr(0, 10),
              eventID("2025-01-01T00:00:00.000Z", "k").substr(0, 10));
    EXPECT_EQ(eventID("1960-01-01T00:00:00Z", "k").substr(0, 11), "0000000000-");
    EXPECT_LT(eventID("2025-01-01T00:00:00.001Z", "z"), eventID("2025-01-01T00:00:00.002Z", "a"));
}

TEST(EventTest, StartAndEnd) {
    Event e = sample();
    EXPECT_EQ(e.start(), Date{1'735'689'600'000});
    EXPECT_EQ(e.end(), std::nullopt);
    e.ts = "garbage";
    e.end_ts = "also garbage";
    EXPECT_EQ(e.start(), Time::distantPast);
    EXPECT_EQ(e.end(), std::nullopt);
}

TEST(EventTest, DurationPrefersANumericDetail) {
    struct Case {
        const char* what;
        std::optional<JSON> duration;
        std::optional<std::string> end;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"negative detail kept", JSON::n(-5), "2025-01-01T00:00:01.000Z", -5},
        {"text detail ignored", JSON::s("12"), "2025-01-01T00:00:01.500Z", 1500},
        {"end before start", std::nullopt, "2024-12-31T23:59:59.000Z", 0},
        {"nothing to go by", std::nullopt, std::nullopt, std::nullopt},
        {"end unreadable", std::nullopt, "later", std::nullopt},
    };
    for (const auto& c : cases) {
        Event e = sample();
        if (c.duration) e.detail["duration_ms"] = *c.duration;
        e.end_ts = c.end;
        EXPECT_EQ(e.durationMs(), c.expected) << c.what;
    }
    Event undated = sample();
    undated.ts = "garbage";
    undated.end_ts = "2025-01-01T00:00:00.000Z";
    EXPECT_GT(*undated.durationMs(), 6e13);
}

}  // namespace
