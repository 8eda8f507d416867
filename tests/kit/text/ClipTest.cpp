#include "kit/text/Clip.hpp"

#include <gtest/gtest.h>

namespace {

struct Case {
    std::string text;
    std::size_t n;
    std::string expected;
};

TEST(ClipTest, KeepsTheFirstCharacters) {
    const Case cases[] = {
        {"abcdef", 6, "abcdef"},
        {"abcdef", 3, "abc\u2026"},
        {"  ab", 1, " \u2026"},
        {"abc", 0, "\u2026"},
        {"", 0, ""},
        {"e\u0301e\u0301e\u0301", 2, "e\u0301e\u0301\u2026"},   // combining marks stay whole
        {"\U0001F44D\U0001F3FD\U0001F44D", 1, "\U0001F44D\U0001F3FD\u2026"},
    };
    for (const auto& c : cases) EXPECT_EQ(clip(c.text, c.n), c.expected) << c.text << " " << c.n;
}

TEST(TailTest, TrimsThenKeepsTheLastCharacters) {
    const Case cases[] = {
        {"  abcdef\n", 10, "abcdef"},
        {"abcdef", 2, "\u2026ef"},
        {"\n\t ab cd \n", 4, "\u2026b cd"},
        {"e\u0301e\u0301e\u0301", 1, "\u2026e\u0301"},
        {"   ", 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(tail(c.text, c.n), c.expected) << c.text << " " << c.n;
}

}  // namespace
