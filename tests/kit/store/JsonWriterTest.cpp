// The store's JSON written straight from the values against the same values put into a
// nlohmann tree and written by `jsonText`: the two must give the same bytes.
#include "kit/store/JsonWriter.hpp"
#include "kit/store/Store.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>

namespace {

std::optional<std::string> byTree(const Event& event) {
    auto form = event.toJson<nlohmann::json>();
    if (!form) return std::nullopt;
    return jsonText(*form);
}

Event withText(const std::string& text) {
    Event event("2025-01-01T00:00:00.000Z", "claude-code", "s/" + text, "tool", "ok", text, {"cc-jsonl", text});
    event.target = text;
    event.detail[text] = JSON::s(text);
    event.detail["list"] = JSON::a({JSON::s(text), JSON::null(), JSON::b(true), JSON::a({JSON::s(text)})});
    return event;
}

const std::string edgeTexts[] = {
    "",
    "plain / \"quoted\" \\ back",
    std::string("\x00\x01\x08\x09\x0a\x0b\x0c\x0d\x1f\x20\x7f", 11),
    "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xef\xbf\xbd \xe2\x80\xa8",  // é € 😀 U+FFFD U+2028
    "a\xff" "b",                                                  // never a UTF-8 byte
    "\xc0\x80 \xc1\xbf",                                           // overlong two bytes
    "\xe0\x80\x80 \xe0\x9f\xbf",                                   // overlong three bytes
    "\xed\xa0\x80 \xed\xbf\xbf",                                   // surrogates
    "\xf0\x80\x80\x80 \xf4\x90\x80\x80 \xf5\x80\x80\x80",          // overlong, past U+10FFFF
    "\xe2\x82 cut \xf0\x9f\x98",                                   // cut sequences
    "\x80\xbf lone continuations",
    "end cut \xc3",
};

TEST(JsonWriter, WritesTextsAsTheTreeDoes) {
    for (const std::string& text : edgeTexts) {
        SCOPED_TRACE(testing::PrintToString(text));
        const Event event = withText(text);
        EXPECT_EQ(Store::enc(event), byTree(event));
    }
}

TEST(JsonWriter, WritesRandomBytesAsTheTreeDoes) {
    std::mt19937 random(18);
    // Bytes weighted towards the ones that start, continue or break a UTF-8 sequence.
    const std::string pool = std::string("a/\"\\\n\x01", 6) + "\x80\xbf\xc2\xdf\xe0\xed\xef\xf0\xf4\xf5\xff\xa0\x9f\x90\x8f";
    for (int round = 0; round < 3000; ++round) {
        std::string text(random() % 12, ' ');
        for (char& byte : text) byte = pool[random() % pool.size()];
        SCOPED_TRACE(testing::PrintToString(text));
        const Event event = withText(text);
        ASSERT_EQ(Store::enc(event), byTree(event));
    }
}

TEST(JsonWriter, WritesNumbersAsTheTreeDoes) {
    const double numbers[] = {0, -0.0, 1, -1, 1.5, -2.25, 0.1, 1e-7, 123456789.125, 1e15, 1e16, 1e21, 1e300,
                              9007199254740991.0, 9007199254740992.0, -9007199254740992.0,
                              std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
                              std::numeric_limits<double>::max()};
    for (const double number : numbers) {
        SCOPED_TRACE(number);
        Event event = withText("n");
        event.detail["n"] = JSON::n(number);
        event.point = std::vector<double>{number, -number};
        event.v = std::int64_t(std::fmod(number, 1e18));
        EXPECT_EQ(Store::enc(event), byTree(event));
        EXPECT_EQ(Store::enc(event.detail), jsonText(*toJson<nlohmann::json>(event.detail)));
    }
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        Event event = withText("n");
        event.detail["list"] = JSON::a({JSON::n(bad)});
        EXPECT_EQ(Store::enc(event), std::nullopt);
        EXPECT_EQ(Store::enc(event.detail), std::nullopt);
        event.detail.erase("list");
        event.point = std::vector<double>{1, bad};
        EXPECT_EQ(Store::enc(event), std::nullopt);
    }
}

TEST(JsonWriter, ExactOnlyWhenEveryTextIsWellFormed) {
    for (const std::string& text : edgeTexts) {
        JsonWriter writer;
        writer.text(text);
        const std::string written = writer.take();
        const bool readsBack = nlohmann::json::parse(written).get<std::string>() == text;
        EXPECT_EQ(writer.exact(), readsBack) << testing::PrintToString(text);
    }
}

}  // namespace
