#include "core/drift/DriftCompare.hpp"
#include "core/drift/DriftScan.hpp"
#include "core/drift/DriftSource.hpp"

#include "kit/json/JsonRead.hpp"
#include "platform/Clock.hpp"
#include "platform/files/Paths.hpp"

#include "CorpusHome.hpp"
#include "FakeDefaults.hpp"
#include "FakeLog.hpp"

#include <gtest/gtest.h>

#include <iostream>

namespace {

using Drift::Field;
using Drift::Kind;
using Drift::Source;
using List = std::vector<std::string>;

// A source whose records all belong to the given kinds.
Source sourceOf(std::map<std::string, Kind> kinds, std::int64_t errors = 0) {
    Source source;
    for (const auto& [name, kind] : kinds) source.records += kind.n;
    source.errors = errors;
    source.kinds = std::move(kinds);
    return source;
}

TEST(DriftCompare, TakesTheGreatestVersionWithDigitRunsAsNumbers) {
    const std::string forty(40, '9');
    struct Case {
        std::map<std::string, std::int64_t> versions;
        std::optional<std::string> version;
    };
    const std::vector<Case> cases = {
        {{{"2.0.9", 1}, {"2.0.10", 1}}, "2.0.10"},
        {{{"2.1.9", 1}, {"2.1.10", 1}, {"2.0.99", 1}}, "2.1.10"},
        {{{"1." + forty, 1}, {"1.2", 1}}, "1." + forty},
        {{{"1.02", 1}, {"1.2", 1}}, "1.02"},  // equal: the first met stays
        {{{"0.9-beta", 1}, {"0.10", 1}}, "0.10"},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version.value_or("none"));
        Source current;
        current.versions = c.versions;
        EXPECT_EQ(Drift::compare("codex", current, current).version, c.version);
        EXPECT_EQ(Drift::compare("codex", current, current).baseline_version, c.version);
    }
}

TEST(DriftCompare, RateAndAttention) {
    const auto source = sourceOf({{"turn_context", {997, {}}}}, 3);
    const auto report = Drift::report({"t", 1, {{"codex", source}}}, {{"codex", source}}, 1, Date{0});
    const auto& row = report.sources.at(2);
    EXPECT_EQ(row.status, "unchanged");
    EXPECT_DOUBLE_EQ(row.parse_error_rate, 0.003);
    EXPECT_TRUE(report.attention);
    EXPECT_EQ(Drift::compare("codex", source, sourceOf({{"turn_context", {997, {}}}})).parse_error_rate, 0);
}

TEST(DriftCompare, ListsChangedTypesAndNewFields) {
    struct Case {
        std::string name;
        Kind before;
        Kind now;
        List types;
        List appeared;
    };
    const std::vector<Case> cases = {
        {"a null is no type change", {5, {{"p", {{"string"}, 5}}}}, {5, {{"p", {{"null", "string"}, 5}}}}, {}, {}},
        {"a new type", {5, {{"p", {{"string"}, 5}}}}, {5, {{"p", {{"number", "string"}, 5}}}},
         {"k p: string \u2192 number|string"}, {}},
        {"2 of 2 records", {2, {}}, {2, {{"q", {{"bool"}, 2}}}}, {}, {"k q: bool"}},
        {"2 of 3 records", {3, {}}, {3, {{"q", {{"bool"}, 2}}}}, {}, {}},
        {"3 of 10 records", {10, {}}, {10, {{"q", {{"bool"}, 3}}}}, {}, {"k q: bool"}},
        {"1 of 2 records", {2, {}}, {2, {{"q", {{"bool"}, 1}}}}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto row = Drift::compare("codex", sourceOf({{"k", c.before}}), sourceOf({{"k", c.now}}));
        EXPECT_EQ(row.types_changed, c.types);
        EXPECT_EQ(row.fields_appeared, c.appeared);
        EXPECT_EQ(row.status, c.types.empty() && c.appeared.empty() ? "unchanged" : "changed");
    }
}

TEST(DriftCompare, ListsWhatDisappearedOnlyWithEnoughRecords) {
    const Kind established{10, {{"p", {{"string"}, 9}}, {"rare", {{"string"}, 8}}}};
    struct Case {
        std::string name;
        Source before;
        Source now;
        List fields;
        List kinds;
    };
    auto withFiller = [](std::map<std::string, Kind> kinds, std::int64_t filler) {
        kinds["filler"] = {filler, {}};
        return sourceOf(std::move(kinds));
    };
    const std::vector<Case> cases = {
        {"19 current records", sourceOf({{"k", established}}), sourceOf({{"k", {19, {}}}}), {}, {}},
        {"20 current records", sourceOf({{"k", established}}), sourceOf({{"k", {20, {{"p", {{"string"}, 1}}}}}}),
         {"k p"}, {}},
        {"a field still seen in a tenth", sourceOf({{"k", established}}), sourceOf({{"k", {20, {{"p", {{"string"}, 2}}}}}}),
         {}, {}},
        {"a table with 1 record", sourceOf({{"table:threads", {1, {{"title", {{"text"}, 1}}}}}}),
         sourceOf({{"table:threads", {1, {}}}}), {"table:threads title"}, {}},
        {"a kind of 1% gone", withFiller({{"k", {10, {}}}}, 990), withFiller({}, 500), {}, {}},
        {"a kind of 2% gone", withFiller({{"k", {20, {}}}}, 980), withFiller({}, 500), {}, {"k"}},
        {"below 500 current records", withFiller({{"k", {20, {}}}}, 980), withFiller({}, 499), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto row = Drift::compare("codex", c.before, c.now);
        EXPECT_EQ(row.fields_disappeared, c.fields);
        EXPECT_EQ(row.kinds_disappeared, c.kinds);
    }
}

TEST(DriftCompare, FeaturesTakeTheWorstStateOfTheirFields) {
    // "Agent replies" on Codex reads two fields: one gone, one never seen.
    const Kind completed{30, {{"payload.item.phase", {{"string"}, 30}}}};
    auto row = Drift::compare("codex", sourceOf({{"event_msg/item_completed", completed}}),
                              sourceOf({{"event_msg/item_completed", {30, {}}}}));
    EXPECT_EQ(row.features.at("Agent replies"), "gone");
    // Both seen: "ok", and nothing of it in the impact list.
    row = Drift::compare("codex", {}, sourceOf({{"event_msg/item_completed", completed},
                                                {"item:agentMessage", {1, {{"text", {{"string"}, 1}}}}}}));
    EXPECT_EQ(row.features.at("Agent replies"), "ok");
    for (const auto& use : row.impact) {
        EXPECT_NE(use.status, "ok");
        EXPECT_NE(use.feeds, "Agent replies");
    }
    EXPECT_EQ(row.reads, std::int64_t(Drift::uses("codex").size()));
    // A type change outranks an unseen field.
    row = Drift::compare("codex", sourceOf({{"item:agentMessage", {1, {{"text", {{"string"}, 1}}}}}}),
                         sourceOf({{"item:agentMessage", {1, {{"text", {{"number"}, 1}}}}}}));
    EXPECT_EQ(row.features.at("Agent replies"), "type changed");
}

TEST(DriftCompare, UsesTheFieldsOfEachSource) {
    const auto of = [](std::string_view source, const std::string& feature) {
        List references;
        for (const auto& [name, reference] : Drift::uses(source))
            if (name == feature) references.push_back(reference);
        return references;
    };
    EXPECT_EQ(of("claude-desktop", "Turn ends (notifications)"),
              (List{"assistant message.stop_reason", "assistant message.id", "user message.content[]<text>.text"}));
    EXPECT_EQ(of("claude-code", "Turn ends (notifications)"),
              (List{"system/turn_duration durationMs", "system/turn_duration uuid"}));
    EXPECT_EQ(of("claude-desktop", "Session titles"),
              (List{"custom-title customTitle", "agent-name agentName", "session-index title"}));
    EXPECT_EQ(of("codex", "Session titles"), (List{"table:threads title", "table:threads name"}));
}

TEST(DriftCompare, SuggestsTheBestNewFieldInstead) {
    const std::string gone = "assistant message.usage.input_tokens";
    const Kind before{30, {{"message.usage.input_tokens", {{"number"}, 30}}}};
    struct Case {
        std::string name;
        std::map<std::string, Field> now;
        std::optional<std::string> instead;
    };
    const Field number{{"number"}, 30};
    const std::vector<Case> cases = {
        {"same parent, types and leaf (6) beats another parent (4)",
         {{"message.usage.input_tokens_total", number}, {"message.meter.input_tokens", number}},
         "assistant message.usage.input_tokens_total"},
        {"another parent alone", {{"message.meter.input_tokens", number}}, "assistant message.meter.input_tokens"},
        {"nothing scores 4", {{"message.meter.output", number}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto row = Drift::compare("claude-code", sourceOf({{"assistant", before}}),
                                        sourceOf({{"assistant", {30, c.now}}}));
        ASSERT_TRUE(std::find(row.fields_disappeared.begin(), row.fields_disappeared.end(), gone) !=
                    row.fields_disappeared.end());
        const auto use = std::find_if(row.impact.begin(), row.impact.end(),
                                      [&](const Drift::Use& u) { return u.field == gone; });
        ASSERT_NE(use, row.impact.end());
        EXPECT_EQ(use->status, "gone");
        EXPECT_EQ(use->instead, c.instead);
        EXPECT_EQ(Drift::instead(gone, {{"assistant", before}}, {{"assistant", {30, c.now}}}, row), c.instead);
    }
}

TEST(DriftCompare, ParentDropsTheLastStep) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"payload.item.command", "payload.item"},
        {"message.content[]<text>", "message.content"},
        {"message.content[]", "message.content"},
        {"message.content[]<tool_use:Bash>.input", "message.content[]<tool_use:Bash>"},
        {"version", ""},
    };
    for (const auto& [path, parent] : cases) EXPECT_EQ(Drift::parent(path), parent) << path;
}

TEST(DriftConcepts, HoldsTheNineteenFeaturesInOrder) {
    const auto& table = Drift::concepts();
    ASSERT_EQ(table.size(), 19u);
    EXPECT_EQ(table.front().name, "Sessions (agent, project, branch)");
    EXPECT_EQ(table.back().name, "Reading Codex's database");
    struct Counts {
        std::size_t row, claude, desktop, codex, notDesktop;
    };
    for (const auto& c : {Counts{10, 3, 10, 11, 0}, Counts{13, 2, 3, 9, 2}, Counts{19, 0, 0, 5, 0}}) {
        const auto& feature = table.at(c.row - 1);
        SCOPED_TRACE(feature.name);
        EXPECT_EQ(feature.claude.size(), c.claude);
        EXPECT_EQ(feature.desktop.size(), c.desktop);
        EXPECT_EQ(feature.codex.size(), c.codex);
        EXPECT_EQ(feature.notDesktop.size(), c.notDesktop);
    }
    EXPECT_EQ(table.back().na.size(), 2u);
    for (const auto& feature : table) {
        EXPECT_TRUE(feature.gap.empty());
        if (&feature != &table.back()) {
            EXPECT_TRUE(feature.na.empty());
        }
    }
    const auto written = table.at(3).toJSON();
    for (const char* key : {"name", "event", "claude", "desktop", "codex", "notDesktop", "na", "gap"})
        EXPECT_TRUE(written.contains(key)) << key;
    EXPECT_EQ(JsonRead::decode<Drift::Concept>(written.dump()), table.at(3));
}

TEST(DriftReport, ComparesEmptyScansAndSourcesTheBaselineLacks) {
    auto report = Drift::report({"2026-01-01T00:00:00.000Z", 3, {}}, {}, 2, Date{0});
    ASSERT_EQ(report.sources.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(report.sources[i].source, Drift::sources[i]);
        EXPECT_EQ(report.sources[i].status, "no-data");
        for (const auto& use : report.sources[i].impact) EXPECT_EQ(use.status, "unseen");
        EXPECT_EQ(report.sources[i].impact.size(), Drift::uses(Drift::sources[i]).size());
    }
    EXPECT_FALSE(report.attention);
    EXPECT_EQ(report.map, Drift::concepts());
    EXPECT_EQ(report.baseline, "2026-01-01T00:00:00.000Z");
    EXPECT_EQ(report.checked, "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(report.days, 2);
    EXPECT_EQ(report.origin, "mac");

    report = Drift::report({"t", 1, {}}, {{"codex", sourceOf({{"turn_context", {1, {}}}, {"item:userMessage", {2, {}}}})}},
                           1, Date{0});
    EXPECT_EQ(report.sources[2].kinds_appeared, (List{"item:userMessage", "turn_context"}));
    EXPECT_EQ(report.sources[2].status, "changed");
    EXPECT_TRUE(report.attention);
}

TEST(DriftReport, TheCorpusComparedWithItselfIsUnchanged) {
    CorpusHome corpus;
    if (corpus.bytes() == 0) GTEST_SKIP() << "no logs in the corpus folder " << Corpus::root();
    FakeDefaults defaults;
    FakeLog log;
    SystemClock clock;
    const auto scan = Drift::scan(36'500, Paths::fromEnvironment({{"HOME", corpus.home()}}),
                                  Redactor(corpus.home(), "", defaults, log), clock);
    ASSERT_FALSE(scan.empty());

    const auto report = Drift::report({"then", 36'500, scan}, scan, 36'500, Date{clock.nowMs()});

    for (const auto& row : report.sources) {
        SCOPED_TRACE(row.source);
        if (row.records > 0) {
            EXPECT_EQ(row.status, "unchanged");
        }
        EXPECT_TRUE(row.kinds_appeared.empty() && row.kinds_disappeared.empty() && row.fields_appeared.empty() &&
                    row.fields_disappeared.empty() && row.types_changed.empty());
        for (const auto& use : row.impact) EXPECT_EQ(use.status, "unseen");
        std::cout << row.source << ": " << row.records << " records";
        for (const auto& [feature, status] : row.features) std::cout << "\n  " << feature << ": " << status;
        for (const auto& [kind, n] : row.unknown_kinds) std::cout << "\n  unknown " << kind << " ×" << n;
        std::cout << "\n";
    }
    EXPECT_EQ(JsonRead::decode<Drift::Report>(report.toJSON().dump()), report);
}

}  // namespace
