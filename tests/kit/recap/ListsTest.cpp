#include "kit/recap/Lists.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

namespace {

TEST(RecapVerb, TakesTheToolWordsSubCommandAndStopsAtFlagsPathsAndAssignments) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"git commit -m msg", "git commit"},
        {"git -C /repo status", "git"},
        {"npm run build", "npm run build"},
        {"npm test", "npm test"},
        {"gh pr create --fill", "gh pr create"},
        {"docker compose up -d", "docker compose"},
        {"go run .", "go run ."},
        {"cargo test --release", "cargo test"},
        {"python3 manage.py migrate", "python3"},
        {"cd /tmp && ls", "cd"},
        {"sudo npm install", "sudo"},
        {"FOO=1 make", ""},
        {"./gradlew build", ""},
        {"   ls    -la  ", "ls"},
        {"", ""},
        {"git", "git"},
        {"npm run", "npm run"},
        {"npm run build --watch", "npm run build"},
        {"gh issue list", "gh issue"},
        {"echo \"hi there\"", "echo"},
        {"git\tstatus", "git\tstatus"},
    };
    for (const auto& [command, verb] : cases) EXPECT_EQ(Recap::verb(command), verb) << command;
}

TEST(RecapCounted, RanksByCountThenComposedTextOrder) {
    auto rows = [](const std::vector<std::string>& texts) {
        std::vector<std::pair<std::string, std::int64_t>> out;
        for (const auto& row : Recap::counted(texts)) out.emplace_back(row.name, row.n);
        return out;
    };
    using Expected = std::vector<std::pair<std::string, std::int64_t>>;
    EXPECT_EQ(rows({"b", "a", "b", "c", "a"}), (Expected{{"a", 2}, {"b", 2}, {"c", 1}}));
    EXPECT_EQ(rows({}), Expected{});
    EXPECT_EQ(rows({"", ""}), Expected{});
    EXPECT_EQ(rows({"", "x"}), (Expected{{"x", 1}}));
    // "é" precomposed and as e + combining acute: one row, named by its first spelling.
    EXPECT_EQ(rows({"caf\u00e9", "cafe\u0301", "cafe"}), (Expected{{"caf\u00e9", 2}, {"cafe", 1}}));
    // Text order is by code point of the composed form: "Z" before "a" before "é".
    EXPECT_EQ(rows({"\u00e9", "a", "Z"}), (Expected{{"Z", 1}, {"a", 1}, {"\u00e9", 1}}));
}

TEST(RecapEvenSample, StartsAtTheFirstAndStepsByCountOverLimit) {
    auto positions = [](int count, std::size_t m) {
        std::vector<int> items(static_cast<std::size_t>(count));
        std::iota(items.begin(), items.end(), 0);
        return Recap::evenSample(items, m);
    };
    EXPECT_EQ(positions(40, 120).size(), 40u);
    const auto first120 = positions(239, 120);
    ASSERT_EQ(first120.size(), 120u);
    EXPECT_EQ(first120.back(), 119);
    const auto everySecond = positions(240, 120);
    ASSERT_EQ(everySecond.size(), 120u);
    EXPECT_EQ(everySecond[1], 2);
    EXPECT_EQ(everySecond.back(), 238);
    EXPECT_EQ(positions(5, 6), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(positions(13, 6), (std::vector<int>{0, 2, 4, 6, 8, 10}));
}

TEST(RecapNumbers, ConversionsGiveZeroOutsideSixtyFourBitsAndSumsSaturate) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<double, std::int64_t>> whole = {
        {12.9, 12}, {-12.9, -12}, {1e300, 0}, {-1e300, 0}, {9.3e18, 0}, {inf, 0}, {std::nan(""), 0},
        {-9223372036854775808.0, INT64_MIN}, {9223372036854774784.0, 9223372036854774784}};
    for (const auto& [value, expected] : whole) EXPECT_EQ(Recap::wholeNumber(value), expected) << value;
    EXPECT_EQ(Recap::rounded(2.5), 3);
    EXPECT_EQ(Recap::rounded(-2.5), -3);
    EXPECT_EQ(Recap::rounded(1e300), 0);
    const std::int64_t big = std::int64_t(1) << 62;
    EXPECT_EQ(Recap::saturatingAdd(big, big), INT64_MAX);
    EXPECT_EQ(Recap::saturatingAdd(-big, -big - 1), INT64_MIN);
    EXPECT_DOUBLE_EQ(Recap::cents(0.004), 0.0);
    EXPECT_DOUBLE_EQ(Recap::cents(0.125), 0.13);
}

}  // namespace
