#include "core/drift/DriftRecords.hpp"

#include "kit/json/JsonRead.hpp"

#include <gtest/gtest.h>

namespace {

using Json = nlohmann::json;

Json rowJson() {
    Drift::Row row;
    row.source = "codex";
    row.version = "0.9";
    row.impact = {{"payload.cwd", "Sessions", "gone", "payload.dir"}, {"payload.id", "Sessions", "unseen", std::nullopt}};
    return row.toJSON();
}

TEST(DriftRecords, WriteEveryKeyButAbsentOptionalsAndReadThemBack) {
    Drift::Baseline baseline{"2026-12-16T00:00:00.000Z",
                             2.5,
                             {{"codex",
                               {10, 1, 2, {{"0.9", 10}}, {{"turn_context", {10, {{"payload.model", {{"string"}, 10}}}}}}}}}};
    EXPECT_EQ(JsonRead::decode<Drift::Baseline>(baseline.toJSON().dump()), baseline);

    const Json row = rowJson();
    EXPECT_FALSE(row.contains("baseline_version"));
    EXPECT_FALSE(row["impact"][1].contains("instead"));
    EXPECT_EQ(row["kinds_appeared"], Json::array());
    EXPECT_EQ(row["features"], Json::object());
    const auto decoded = JsonRead::decode<Drift::Row>(row.dump());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->toJSON(), row);

    Drift::Report report;
    report.sources = {*decoded};
    report.map = {{"Titles", "title", {"ai-title aiTitle"}, {}, {}, {"ai-title aiTitle"}, {{"codex", "n/a"}}, {}}};
    const Json written = report.toJSON();
    EXPECT_EQ(written["origin"], "mac");
    EXPECT_EQ(written["map"][0]["notDesktop"], Json::array({"ai-title aiTitle"}));
    EXPECT_EQ(JsonRead::decode<Drift::Report>(written.dump()), report);
}

TEST(DriftRecords, ReadFailsOnAMissingOrMistypedKeyAndIgnoresOthers) {
    struct Case {
        std::string name;
        Json change;  // merged into a complete row; null removes the key
        bool reads;
    };
    const std::vector<Case> cases = {
        {"complete", Json::object(), true},
        {"without version", {{"version", nullptr}}, true},
        {"a key that is no field", {{"extra", 1}}, true},
        {"without status", {{"status", nullptr}}, false},
        {"without impact", {{"impact", nullptr}}, false},
        {"a rate given as an integer", {{"parse_error_rate", 1}}, true},
        {"records as a fraction", {{"records", 1.5}}, false},
        {"records past 64 bits", {{"records", 9223372036854775808ull}}, false},
        {"a version that is no text", {{"version", 9}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json row = rowJson();
        row.merge_patch(c.change);
        const auto decoded = JsonRead::decode<Drift::Row>(row.dump());
        EXPECT_EQ(decoded.has_value(), c.reads);
        if (decoded) {
            EXPECT_EQ(decoded->version, c.change.contains("version") ? std::nullopt : std::optional<std::string>("0.9"));
        }
    }
    EXPECT_FALSE(JsonRead::decode<Drift::Concept>(
        R"({"name":"x","event":"y","claude":[],"desktop":[],"codex":[],"notDesktop":[],"na":{}})"));
    EXPECT_FALSE(JsonRead::decode<Drift::Baseline>("[1"));
}

}  // namespace
