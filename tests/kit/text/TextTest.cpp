#include "kit/text/Text.hpp"

#include <gtest/gtest.h>

namespace {

// "a", CR LF, "b", a family joined by ZWJ, "e" + combining acute, a flag: six characters.
const std::string mixed = "a\r\nb\U0001F468\u200D\U0001F469\u200D\U0001F467e\u0301\U0001F1EB\U0001F1F7";

TEST(Text, CountsUserPerceivedCharacters) {
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"", 0},
        {"abc", 3},
        {"\r\n", 1},
        {"\n\r", 2},
        {"a\r\nb", 3},
        {mixed, 6},
        {"\xFF\xFE", 2},  // each invalid byte reads as one U+FFFD
    };
    for (const auto& [text, count] : cases) EXPECT_EQ(Text::characterCount(text), count) << text;
}

TEST(Text, SplitsIntoCharacters) {
    const std::vector<std::string> expected = {"a", "\r\n", "b", "\U0001F468\u200D\U0001F469\u200D\U0001F467",
                                               "e\u0301", "\U0001F1EB\U0001F1F7"};
    EXPECT_EQ(Text::characters(mixed), expected);
    EXPECT_EQ(Text::characters("ab"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(Text::characters("").empty());
}

TEST(Text, CutsAtCharacterBoundaries) {
    EXPECT_EQ(Text::prefix(mixed, 0), "");
    EXPECT_EQ(Text::prefix(mixed, 2), "a\r\n");
    EXPECT_EQ(Text::prefix(mixed, 4), "a\r\nb\U0001F468\u200D\U0001F469\u200D\U0001F467");
    EXPECT_EQ(Text::prefix(mixed, 5), "a\r\nb\U0001F468\u200D\U0001F469\u200D\U0001F467e\u0301");
    EXPECT_EQ(Text::prefix(mixed, 6), mixed);
    EXPECT_EQ(Text::prefix(mixed, 60), mixed);
    EXPECT_EQ(Text::suffix(mixed, 0), "");
    EXPECT_EQ(Text::suffix(mixed, 2), "e\u0301\U0001F1EB\U0001F1F7");
    EXPECT_EQ(Text::suffix(mixed, 5), "\r\nb\U0001F468\u200D\U0001F469\u200D\U0001F467e\u0301\U0001F1EB\U0001F1F7");
    EXPECT_EQ(Text::suffix(mixed, 9), mixed);
    EXPECT_EQ(Text::prefix("hello", 2), "he");
    EXPECT_EQ(Text::suffix("hello", 2), "lo");
    EXPECT_EQ(Text::suffix("hello", 7), "hello");
}

// The last characters are found from the end and "more than n" stops early; both must agree
// with the characters counted from the start, also where reading backwards is hard: runs of
// flags (pairs of regional indicators), combining marks, joined emoji, skin tones, Hangul
// syllables in jamo, CR LF and broken bytes.
TEST(Text, CountsFromTheEndAsFromTheStart) {
    const std::string texts[] = {
        mixed,
        "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA\U0001F1FA",  // two flags and a lone indicator
        "x\U0001F1FA\U0001F1F8\U0001F1FA\U0001F1F8\U0001F1FA\U0001F1F8",
        "a\u0301\u0302\u0303b\u0308",
        "\U0001F44B\U0001F3FD\U0001F469\u200D\U0001F4BB",
        "\u1100\u1161\u11A8\u1100\u1161",
        "\r\n\r\n\n\r",
        "ab\xFF\xC3(cd\xE2\x82",
        std::string(50, 'x') + "\u00E9",
    };
    for (const auto& text : texts) {
        const std::vector<std::string> characters = Text::characters(text);
        for (std::size_t n = 0; n <= characters.size() + 1; ++n) {
            std::string last;
            for (std::size_t i = characters.size() - std::min(n, characters.size()); i < characters.size(); ++i)
                last += characters[i];
            EXPECT_EQ(Text::suffix(text, n), last) << text << " " << n;
            EXPECT_EQ(Text::longerThan(text, n), characters.size() > n) << text << " " << n;
        }
    }
}

TEST(Text, TrimsUnicodeWhiteSpaceAndLineBreaks) {
    EXPECT_EQ(Text::trim(" \t\r\n a b \u00A0\u2028\u3000"), "a b");
    EXPECT_EQ(Text::trim("\u200Bx"), "\u200Bx");  // a zero-width space is not white space
    EXPECT_EQ(Text::trim("   "), "");
    EXPECT_EQ(Text::trim(""), "");
}

TEST(Text, LowersByTheRootLocale) {
    EXPECT_EQ(Text::lower("GIT Status"), "git status");
    EXPECT_EQ(Text::lower("\u00C9T\u00C9 I"), "\u00E9t\u00E9 i");  // no Turkish dotless i
    EXPECT_EQ(Text::lower("\u0130"), "i\u0307");
}

TEST(Text, UppersByTheRootLocale) {
    EXPECT_EQ(Text::upper("Tuesday \u00B7 Oct 28"), "TUESDAY \u00B7 OCT 28");
    EXPECT_EQ(Text::upper("stra\u00DFe i"), "STRASSE I");  // no Turkish dotted capital I
    EXPECT_EQ(Text::upper("\u00E9t\u00E9"), "\u00C9T\u00C9");
}

TEST(Text, ComposesAndEscapesControls) {
    EXPECT_EQ(Text::nfc("cafe\u0301"), "caf\u00e9");
    EXPECT_EQ(Text::nfc("plain"), "plain");
    EXPECT_EQ(Text::escapeControls("a\nb\x1b[0m\x7f \u00e9"), "a\\u000ab\\u001b[0m\\u007f \u00e9");
}

TEST(Text, DecodesBrokenUtf8Lossily) {
    EXPECT_EQ(Text::lossyUtf8("ok \u00E9"), "ok \u00E9");
    EXPECT_EQ(Text::lossyUtf8("a\xFF" "b"), "a\uFFFD" "b");
    EXPECT_EQ(Text::lossyUtf8("\xF0\x9F\x98"), "\uFFFD");  // a cut sequence is one maximal subpart
    EXPECT_EQ(Text::lossyUtf8("\xC0\xAF"), "\uFFFD\uFFFD");  // overlong: never valid
    EXPECT_EQ(Text::lossyUtf8("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");  // a surrogate
    EXPECT_EQ(Text::prefix("\xFFz", 1), "\uFFFD");
}

TEST(Text, Base64RoundTrips) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {std::string("\xFB\xFF\x00", 3), "+/8A"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(Text::base64(bytes), text);
        EXPECT_EQ(Text::fromBase64(text), bytes) << text;
    }
}

TEST(Text, Base64DecodingIsStrict) {
    for (const char* text : {"Zg", "Zg=", "Zm8", "Zm9v\n", " Zm9v", "Zm 9v", "Zm9v====", "Z===", "====",
                             "Zm-v", "Zm_v", "Zg==Zg==", "Z=g="}) {
        EXPECT_EQ(Text::fromBase64(text), std::nullopt) << text;
    }
}

}  // namespace
