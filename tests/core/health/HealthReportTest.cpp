#include "core/health/HealthReport.hpp"

#include "kit/json/JsonRead.hpp"
#include "kit/redact/Redactor.hpp"

#include "FakeDefaults.hpp"
#include "FakeLog.hpp"

#include <gtest/gtest.h>

namespace {

using Health::Count;
using Health::Counts;
using Health::Report;
using Health::Row;

class HealthReportTest : public ::testing::Test {
protected:
    FakeDefaults defaults;
    FakeLog log;
    Redactor redact{"/home/alice", "Alice Smith", defaults, log};
};

// `n` kinds "ka", "kb", … counting n, n-1, …, 1, so that their order by count is known.
std::map<std::string, std::int64_t, std::less<>> kinds(int n) {
    std::map<std::string, std::int64_t, std::less<>> out;
    for (int i = 0; i < n; ++i) out[std::string("k") + char('a' + i)] = n - i;
    return out;
}

Counts manyKeys(int n) {
    Counts counts;
    for (int i = 1; i <= n; ++i) counts["codex 1." + std::to_string(i)] = {i, 0, 0, {}};
    return counts;
}

std::vector<Row> codexRows(int from, int to) {
    std::vector<Row> rows;
    for (int i = to; i >= from; --i) rows.push_back({"codex", "1." + std::to_string(i), i, 0, 0, {}});
    return rows;
}

TEST_F(HealthReportTest, BuildsRowsFromTheCounters) {
    struct Case {
        std::string name;
        std::string app;
        Counts counts;
        std::optional<Report> report;
    };
    const std::vector<Case> cases = {
        {"a row per source and version",
         "0.1.0",
         {{"claude-code 2.0.14", {5, 4, 1, {{"event_msg/item_completed", 2}}}}, {"codex 0.5.0", {7, 7, 0, {}}}},
         Report{"0.1.0",
                {{"codex", "0.5.0", 7, 7, 0, {}},
                 {"claude-code", "2.0.14", 5, 4, 1, {{"event_msg/item_completed", 2}}}}}},
        {"keys that do not split or name no source are left out",
         "0.1.0",
         {{"gemini 1.0", {9, 0, 0, {}}}, {"claude-code", {9, 0, 0, {}}}, {"claude-code ", {9, 0, 0, {}}},
          {"  codex 1.0", {1, 0, 0, {}}}},
         Report{"0.1.0", {{"codex", "1.0", 1, 0, 0, {}}}}},
        {"versions that fail join their source's unknown row",
         "0.1.0",
         {{"codex 2.1.3", {4, 0, 0, {}}}, {"codex 2.1 beta", {1, 1, 0, {{"x", 1}}}}, {"codex unknown", {2, 0, 1, {}}},
          {"codex v9", {0, 0, 1, {{"x", 2}}}}, {"codex 2.1.3\n", {1, 0, 0, {}}}},
         Report{"0.1.0", {{"codex", "2.1.3", 4, 0, 0, {}}, {"codex", "unknown", 4, 1, 2, {{"x", 3}}}}}},
        {"15 keys give the 12 with most records", "0.1.0", manyKeys(15), Report{"0.1.0", codexRows(4, 15)}},
        {"counts are capped, sums never overflow",
         "0.1.0",
         {{"codex 1.0", {12'000'000, std::numeric_limits<std::int64_t>::max(), 3, {{"x", 12'000'000}}}},
          {"codex 1.0 beta", {std::numeric_limits<std::int64_t>::max(), 5, 0, {}}},
          {"codex x", {std::numeric_limits<std::int64_t>::max(), 0, 0, {}}}},
         Report{"0.1.0",
                {{"codex", "unknown", 10'000'000, 5, 0, {}}, {"codex", "1.0", 10'000'000, 10'000'000, 3, {{"x", 10'000'000}}}}}},
        {"keys with events alone are dropped",
         "0.1.0",
         {{"codex 1.0", {0, 9, 0, {}}}, {"claude-code 1.0", {0, 0, 1, {}}}},
         Report{"0.1.0", {{"claude-code", "1.0", 0, 0, 1, {}}}}},
        {"nothing left", "0.1.0", {{"codex 1.0", {0, 9, 0, {}}}}, std::nullopt},
        {"no counters", "0.1.0", {}, std::nullopt},
        {"an app version with a blank", "0.1 beta", {{"codex 1.0", {1, 0, 0, {}}}}, std::nullopt},
        {"an app version with a final line break", "0.1.0\n", {{"codex 1.0", {1, 0, 0, {}}}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Health::report(c.app, c.counts, redact), c.report);
    }
}

TEST_F(HealthReportTest, NamesNineteenKindsAndSumsTheRestUnderStar) {
    struct Case {
        std::string name;
        std::map<std::string, std::int64_t, std::less<>> unknown;
        std::map<std::string, std::int64_t> row;
    };
    const auto twentyFive = kinds(25);  // counts 25 … 1
    auto nineteenOf = [&](std::int64_t above, std::int64_t star) {
        std::map<std::string, std::int64_t> row;
        for (const auto& [kind, n] : twentyFive)
            if (n > above) row[kind] = n;
        row["*"] = star;
        return row;
    };
    auto withStar = twentyFive;
    withStar["*"] = 100;  // the most frequent, so among the 19 named
    const auto nineteen = kinds(19);
    // Each piece between "/" and ":" is judged alone: 48 + 1 + 47 characters stay, one more does not.
    const std::string long96 = std::string(48, 'x') + "/" + std::string(47, 'x');
    const std::string long97 = std::string(48, 'x') + "/" + std::string(48, 'x');
    const std::vector<Case> cases = {
        {"19 kinds all named", nineteen, {nineteen.begin(), nineteen.end()}},
        {"25 kinds: 19 named and the sum of 6", twentyFive, nineteenOf(6, 6 + 5 + 4 + 3 + 2 + 1)},
        {"25 kinds and a star among the 19", withStar, nineteenOf(7, 100 + 7 + 6 + 5 + 4 + 3 + 2 + 1)},
        {"kinds sanitised and merged",
         {{"event_msg/item_completed", 1}, {"a__b", 2}, {"x/", 3}, {"", 4}, {long97, 5}, {long96, 6},
          {"mcp:tool", 7}, {"alice/x", 8}, {"turn:2025-01-01", 9}},
         {{"event_msg/item_completed", 1}, {long96, 6}, {"mcp:tool", 7}, {"*", 2 + 3 + 4 + 5 + 8 + 9}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto report = Health::report("1.0", {{"codex 1.0", {1, 0, 0, c.unknown}}}, redact);
        ASSERT_TRUE(report);
        ASSERT_EQ(report->rows.size(), 1u);
        EXPECT_EQ(report->rows[0].unknown, c.row);
    }
}

TEST_F(HealthReportTest, VersionsMustMatchTheWholePattern) {
    struct Case {
        std::string text;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"2.1.3", true},          {"0.1.0-rc.1+build", true}, {"1", true},
        {std::string(32, '1'), true}, {std::string(33, '1'), false}, {"v2.1.3", false},
        {"2.1 beta", false},      {"2.1/3", false},           {"", false},
        {"2.1.3\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Health::version(c.text), c.accepted ? std::optional(c.text) : std::nullopt);
    }
}

TEST_F(HealthReportTest, WritesTheBodyAndReadsItBack) {
    const Report report{"0.1.0",
                        {{"codex", "0.5.0", 7, 6, 1, {{"event_msg/patch_apply_end", 2}}},
                         {"claude-code", "unknown", 3, 0, 0, {}}}};
    const std::string body = Health::encode(report);
    EXPECT_EQ(body,
              R"({"app":"0.1.0","rows":[)"
              R"({"errors":1,"events":6,"records":7,"source":"codex","unknown":{"event_msg\/patch_apply_end":2},"version":"0.5.0"},)"
              R"({"errors":0,"events":0,"records":3,"source":"claude-code","unknown":{},"version":"unknown"}]})");
    EXPECT_EQ(JsonRead::decode<Report>(body), report);
}

TEST_F(HealthReportTest, ReadsOnlyReportsWithEveryKey) {
    const std::string row = R"("source":"codex","version":"1","records":1,"events":0,"errors":0,"unknown":{})";
    struct Case {
        std::string name;
        std::string text;
        bool reads;
    };
    const std::vector<Case> cases = {
        {"complete, with a key that is no field", R"({"app":"1","extra":true,"rows":[{)" + row + "}]}", true},
        {"no app", R"({"rows":[{)" + row + "}]}", false},
        {"a row without unknown", R"({"app":"1","rows":[{"source":"codex","version":"1","records":1,"events":0,"errors":0}]})", false},
        {"a count past 64 bits", R"({"app":"1","rows":[{"source":"codex","version":"1","records":9223372036854775808,"events":0,"errors":0,"unknown":{}}]})", false},
        {"a fraction", R"({"app":"1","rows":[{"source":"codex","version":"1","records":1.5,"events":0,"errors":0,"unknown":{}}]})", false},
        {"not JSON", "{", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JsonRead::decode<Report>(c.text).has_value(), c.reads);
    }
}

}  // namespace
