#include "kit/text/Regex.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(Regex, InvalidPatternNeverMatchesAndReportsFailure) {
    const Regex broken("([a-z");
    EXPECT_FALSE(broken.valid());
    bool failed = false;
    EXPECT_FALSE(broken.contains("abc", &failed));
    EXPECT_TRUE(failed);
    EXPECT_EQ(broken.firstMatch("abc"), std::nullopt);
    EXPECT_EQ(broken.replaceAll("abc", "x"), "abc");
}

TEST(Regex, GivesGroupsOfTheFirstMatch) {
    const Regex exit(R"(^(?:Error: )?Exit code (\d+)|(never))");
    bool failed = false;
    const auto match = exit.firstMatch("Exit code 17\nExit code 2", &failed);
    ASSERT_TRUE(match);
    EXPECT_FALSE(failed);
    ASSERT_EQ(match->groups.size(), 3u);
    EXPECT_EQ(match->groups[0], "Exit code 17");
    EXPECT_EQ(match->groups[1], "17");
    EXPECT_EQ(match->groups[2], std::nullopt);  // took no part
    EXPECT_EQ(exit.firstMatch("no code"), std::nullopt);
}

TEST(Regex, MatchesOnlyTheWholeText) {
    const Regex version("^[0-9][0-9A-Za-z.+-]{0,31}$");
    struct Case {
        std::string text;
        bool contains;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"2.1.3", true, true},
        {"2.1.3\n", true, false},  // "$" lets a search end before the last line break
        {"2.1.3\nx", false, false},
        {"v2.1.3", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(version.contains(c.text), c.contains);
        EXPECT_EQ(version.matches(c.text), c.matches);
    }
    bool failed = false;
    EXPECT_FALSE(Regex("([a-z").matches("abc", &failed));
    EXPECT_TRUE(failed);
}

TEST(Regex, UsesUnicodeClassesAndInlineCaseFolding) {
    EXPECT_TRUE(Regex(R"(^\w+$)").contains("caf\u00E9"));
    EXPECT_TRUE(Regex(R"(a\sb)").contains("a\u00A0b"));
    EXPECT_TRUE(Regex(R"(\bend\b)").contains("the end."));
    EXPECT_TRUE(Regex("(?i)bearer").contains("BEARER"));
    EXPECT_FALSE(Regex("bearer").contains("BEARER"));
}

TEST(Regex, ReplacesEveryMatchWithTemplate) {
    const Regex option(R"((?i)(--(?:password|token)[ =])\S+)");
    EXPECT_EQ(option.replaceAll("x --token=abc --PASSWORD hunter2 y", "$1<REDACTED>"),
              "x --token=<REDACTED> --PASSWORD <REDACTED> y");
    EXPECT_EQ(Regex("\u00E9+").replaceAll("caf\u00E9\u00E9!", "e"), "cafe!");
    EXPECT_EQ(Regex("x*").replaceAll("ab", "-"), "-a-b-");
}

// Tried at every place, the search at given places is the whole-text search; left out, a place
// keeps its match.
TEST(Regex, ReplacesOnlyAtTheGivenPlaces) {
    struct Case {
        std::string pattern, replacement, text;
    };
    const std::vector<Case> cases = {
        {R"((?i)(--(?:password|token)[ =])\S+)", "$1<REDACTED>", "x --token=abc --PASSWORD hunter2 y"},
        {"(a)|(b)", "[$1$2]", "cabbage"},
        {"x*", "-", "xab"},
        {"(?<![a-z])[a-z]+@[a-z]+", "<$0>", "\u00E9a@b c@d\U0001F600e@f"},
        {"([0-9]+)", "<$1>", "a1b22"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern + " on " + c.text);
        const Regex regex(c.pattern);
        const icu::UnicodeString text = utf16(c.text);
        std::vector<int32_t> everywhere(static_cast<std::size_t>(text.length()) + 1);
        for (int32_t i = 0; i <= text.length(); ++i) everywhere[static_cast<std::size_t>(i)] = i;
        bool failed = false;
        EXPECT_EQ(utf8(regex.replaceAt16(text, utf16(c.replacement), everywhere, &failed)),
                  utf8(regex.replaceAll16(text, utf16(c.replacement))));
        EXPECT_FALSE(failed);
    }
    const Regex pair("([a-z]+)=([0-9]+)");
    EXPECT_EQ(utf8(pair.replaceAt16(utf16("a=1 b=2 c=3"), u"$2:$1", {0, 8})), "1:a b=2 3:c");
    EXPECT_EQ(utf8(pair.replaceAt16(utf16("a=1"), u"x", {})), "a=1");
    // Where the last match ended is tried too, with "\G" holding there, as the search does.
    const Regex chained("(a:)|\\G(?<=:)([0-9])");
    EXPECT_EQ(utf8(chained.replaceAt16(utf16("a:1 :2"), u"[$1$2]", {0})), "[a:][1] :2");
    EXPECT_EQ(utf8(chained.replaceAll16(utf16("a:1 :2"), u"[$1$2]")), "[a:][1] :2");
}

TEST(Regex, LiteralCaseInsensitiveOption) {
    const Regex user("a.ice", {.caseInsensitive = true, .literal = true});
    EXPECT_EQ(user.replaceAll("A.ICE alice a.ice", "USER"), "USER alice USER");
}

TEST(Regex, FindsAllSpansInUtf16) {
    const auto spans = Regex("[0-9]+").findAll16(icu::UnicodeString::fromUTF8("\U0001F600 12 a 345"));
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].start, 3);  // the emoji is two UTF-16 units
    EXPECT_EQ(spans[0].limit, 5);
    EXPECT_EQ(spans[1].start, 8);
    EXPECT_EQ(spans[1].limit, 11);
}

TEST(Regex, RunawayBacktrackingStopsAsNoMatchAndReportsFailure) {
    const Regex nested("^(a+)+$");
    const std::string text = std::string(40, 'a') + "b";
    bool failed = false;
    EXPECT_FALSE(nested.contains(text, &failed));
    EXPECT_TRUE(failed);
    failed = false;
    EXPECT_EQ(nested.replaceAll(text, "x", &failed), text);
    EXPECT_TRUE(failed);
}

TEST(Regex, DeepBacktrackingStackStopsAsFailure) {
    // Each iteration of a non-possessive alternation keeps a backtracking frame.
    const Regex frames(R"(^(?:a|b)*c)");
    bool failed = false;
    EXPECT_FALSE(frames.contains(std::string(3'000'000, 'a'), &failed));
    EXPECT_TRUE(failed);
}

TEST(Regex, OnePatternServesManyThreads) {
    const Regex digits(R"(\d+)");
    std::vector<std::thread> threads;
    std::atomic<int> wrong = 0;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                const std::string text = "n" + std::to_string(t * 1000 + i) + "x";
                const auto match = digits.firstMatch(text);
                if (!match || match->groups[0] != std::to_string(t * 1000 + i)) ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
