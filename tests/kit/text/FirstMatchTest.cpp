#include "kit/text/FirstMatch.hpp"

#include <gtest/gtest.h>

namespace {

TEST(FirstMatch, GivesTheGroupOrNothing) {
    EXPECT_EQ(firstMatch("Error: Exit code 127\n", R"(^(?:Error: )?Exit code (\d+))", 1), "127");
    EXPECT_EQ(firstMatch("abc", "b", 0), "b");
    EXPECT_EQ(firstMatch("abc", "x(y)", 1), std::nullopt);       // no match
    EXPECT_EQ(firstMatch("abc", "a(x)?", 1), std::nullopt);      // group took no part
    EXPECT_EQ(firstMatch("abc", "a(b)", 2), std::nullopt);       // no such group
    EXPECT_EQ(firstMatch("abc", "a(b", 1), std::nullopt);        // does not compile
    EXPECT_EQ(firstMatch("on AXButton 'Save'", R"(on (AX\w+(?: '[^']*')?))", 1), "AXButton 'Save'");
    // Patterns are kept once compiled: the same text again answers for the new input.
    EXPECT_EQ(firstMatch("xbz", "a(b)|x(b)", 2), "b");
    EXPECT_EQ(firstMatch("abz", "a(b)|x(b)", 2), std::nullopt);
    EXPECT_EQ(firstMatch("a(b", "a(b", 0), std::nullopt);
}

}  // namespace
