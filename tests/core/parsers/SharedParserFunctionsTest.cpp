#include "core/parsers/ParseOut.hpp"
#include "core/parsers/RecordFields.hpp"

#include <gtest/gtest.h>

namespace {

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace

TEST(DecodeRecord, OnlyJsonObjectsOfSaneDepthAreRecords) {
    struct Case { std::string line; bool record; };
    const Case cases[] = {
        {R"({"type":"user","n":1})", true},
        {"{}", true},
        {"[1,2]", false},
        {"\"text\"", false},
        {"not json", false},
        {R"({"type":"user")", false},
        {"", false},
        {"   ", false},
        {"\r", false},
        {"{\"a\":" + nested(maxRecordDepth - 1) + "}", true},
        {"{\"a\":" + nested(maxRecordDepth) + "}", false},
        {"{\"a\":" + nested(100'000) + "}", false},
    };
    for (const auto& c : cases) {
        const auto record = decodeRecord(c.line);
        EXPECT_EQ(record.has_value(), c.record) << c.line.substr(0, 40);
        if (record) {
            EXPECT_TRUE(record->is_object());
        }
    }
}

TEST(DecodeRecord, BadBytesAndLoneSurrogatesBecomeReplacementCharacters) {
    const std::string replacement = "\uFFFD";
    struct Case { std::string line; std::string text; };
    const Case cases[] = {
        {"{\"a\":\"x\xffy\"}", "x" + replacement + "y"},
        {"{\"a\":\"\xe2\x82\"}", replacement},  // a sequence cut short
        {R"({"a":"x\ud800y"})", "x" + replacement + "y"},
        {R"({"a":"\udc00"})", replacement},
        {R"({"a":"\ud800\ud800"})", replacement + replacement},
        {R"({"a":"\ud800\u0041"})", replacement + "A"},
        {R"({"a":"\ud800)" "\xff" R"("})", replacement + replacement},
        {R"({"a":"\ud83d\ude00"})", "\U0001F600"},  // a pair stays one character
        {R"({"a":"\\ud800"})", "\\ud800"},         // an escaped backslash, then plain text
        {R"({"a":"ends\ud800"})", "ends" + replacement},
    };
    for (const auto& c : cases) {
        const auto record = decodeRecord(c.line);
        ASSERT_TRUE(record) << c.line;
        EXPECT_EQ((*record)["a"], c.text) << c.line;
    }
    EXPECT_FALSE(decodeRecord("{\"a\":\xff}"));  // repaired, still not JSON
    EXPECT_FALSE(decodeRecord(R"({"a":"\ud800)"));
}

TEST(PatchCounts, CountsChangedLinesButNotFileHeaders) {
    EXPECT_EQ(patchCounts({"--- a/f", "+++ b/f", "@@ -1,2 +1,2 @@", "-old", "+new", " same"}),
              std::make_pair(int64_t(1), int64_t(1)));
    EXPECT_EQ(patchCounts({"+++x", "---y", "++two", "--two", "+", "-"}),
              std::make_pair(int64_t(2), int64_t(2)));
    EXPECT_EQ(patchCounts({}), std::make_pair(int64_t(0), int64_t(0)));
}

// Each occurrence of the original text goes, left to right; one made by taking others out stays.
TEST(WithoutAll, TakesOutEveryOccurrenceOnce) {
    struct Case { std::string text; std::string piece; std::string kept; };
    const Case cases[] = {
        {"mcp__github", "mcp__", "github"},
        {"mcp__mcp__mcp__x", "mcp__", "x"},
        {"mcmcp__p__x", "mcp__", "mcp__x"},
        {"mcp___x__mcp__", "mcp__", "_x__"},
        {"mcp_x", "mcp__", "mcp_x"},
        {"", "mcp__", ""},
        {"app_app_app_", "app_", ""},
        {"apapp_p_click", "app_", "app_click"},
        {"app_click_app", "app_", "click_app"},
    };
    for (const auto& c : cases) EXPECT_EQ(withoutAll(c.text, c.piece), c.kept) << c.text;
}

TEST(ActionType, MapsEveryKnownActionNameExactly) {
    const std::pair<const char*, const char*> known[] = {
        {"click", "click"}, {"left_click", "click"}, {"right_click", "click"}, {"double_click", "click"},
        {"triple_click", "click"}, {"middle_click", "click"}, {"tap", "click"},
        {"type", "type"}, {"write", "type"}, {"fill", "type"},
        {"key", "key"}, {"press_key", "key"}, {"presskey", "key"}, {"hotkey", "key"},
        {"scroll", "scroll"}, {"scroll_to", "scroll"}, {"drag", "drag"}, {"left_click_drag", "drag"},
        {"screenshot", "screenshot"}, {"zoom", "screenshot"}, {"get_screenshot", "screenshot"},
        {"getscreenshot", "screenshot"}, {"open_application", "app_open"}, {"open_app", "app_open"},
        {"navigate", "web"}, {"goto", "web"},
    };
    for (const auto& [name, type] : known) EXPECT_EQ(actionType(name), type) << name;
    for (const char* unknown : {"Left_Click", "wait", "", "click "}) EXPECT_EQ(actionType(unknown), std::nullopt) << unknown;
}
