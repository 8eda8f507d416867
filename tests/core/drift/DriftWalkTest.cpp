#include "core/drift/DriftScan.hpp"

#include "kit/json/JsonRead.hpp"

#include "FakeDefaults.hpp"
#include "FakeLog.hpp"

#include <gtest/gtest.h>

namespace {

using Json = nlohmann::json;
using Types = std::vector<std::string>;

class DriftWalkTest : public ::testing::Test {
protected:
    // The fields of the one kind a single record of it gives.
    std::map<std::string, Types> fieldsOf(const std::string& source, const std::string& kind, const Json& record,
                                          const std::optional<Drift::Result>& result = std::nullopt) {
        Drift::Scan scan(Date{0}, redact);
        scan.add(source, kind, std::nullopt, record, result);
        std::map<std::string, Types> fields;
        for (const auto& [path, field] : scan.out.at(source).kinds.at(kind).fields) fields[path] = field.t;
        return fields;
    }

    FakeDefaults defaults;
    FakeLog log;
    Redactor redact{"/home/alice", "", defaults, log};
};

TEST_F(DriftWalkTest, GivesEachPathOfARecordWithItsType) {
    const auto record = Json::parse(
        R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Bash","input":{"command":"ls"}}]}})");
    EXPECT_EQ(fieldsOf("claude-code", "assistant", record), (std::map<std::string, Types>{
                                                              {"type", {"string"}},
                                                              {"message", {"object"}},
                                                              {"message.content", {"array"}},
                                                              {"message.content[]<tool_use:Bash>", {"object"}},
                                                              {"message.content[]<tool_use:Bash>.type", {"string"}},
                                                              {"message.content[]<tool_use:Bash>.name", {"string"}},
                                                              {"message.content[]<tool_use:Bash>.input", {"object"}},
                                                              {"message.content[]<tool_use:Bash>.input.command", {"string"}},
                                                          }));
}

TEST_F(DriftWalkTest, StopsAtItsLimitsAndOpaqueKeys) {
    Json wide = Json::object();
    for (int i = 0; i < 65; ++i) wide["k" + std::to_string(i)] = i % 2 ? Json("text") : Json(i);
    wide["k0"] = {{"below", 1}};
    Json deep = "leaf";
    for (int level = 0; level < 8; ++level) deep = Json{{"d", deep}};  // "d" × 8 then the leaf at depth 9
    const auto toolUse = [](const std::string& name) {
        return Json{{"message", {{"content", Json::array({{{"type", "tool_use"}, {"name", name}, {"input", {{"x", 1}}}}})}}}};
    };
    struct Case {
        std::string name;
        std::string source;
        std::string kind;
        Json record;
        std::optional<Drift::Result> result;
        std::map<std::string, Types> fields;
    };
    const std::vector<Case> cases = {
        {"65 keys make one path with every type", "codex", "session_meta", {{"payload", wide}}, std::nullopt,
         {{"payload", {"object"}}, {"payload.*", {"number", "object", "string"}}}},
        {"a value at depth 8 is typed, nothing below", "codex", "session_meta", {{"payload", deep}}, std::nullopt,
         {{"payload", {"object"}},
          {"payload.d", {"object"}},
          {"payload.d.d", {"object"}},
          {"payload.d.d.d", {"object"}},
          {"payload.d.d.d.d", {"object"}},
          {"payload.d.d.d.d.d", {"object"}},
          {"payload.d.d.d.d.d.d", {"object"}},
          {"payload.d.d.d.d.d.d.d", {"object"}}}},
        {"opaque keys", "codex", "session_meta",
         {{"arguments", {{"a", 1}}}, {"structuredContent", {{"a", 1}}}, {"_meta", {{"a", 1}}},
          {"input_schema", {{"a", 1}}}, {"inputSchema", {{"a", 1}}}, {"schema", {{"a", 1}}}, {"parameters", {{"a", 1}}}},
         std::nullopt,
         {{"arguments", {"object"}}, {"structuredContent", {"object"}}, {"_meta", {"object"}},
          {"input_schema", {"object"}}, {"inputSchema", {"object"}}, {"schema", {"object"}}, {"parameters", {"object"}}}},
        {"the input of an MCP tool is opaque", "claude-code", "assistant", toolUse("mcp__github__get_issue"), std::nullopt,
         {{"message", {"object"}}, {"message.content", {"array"}}, {"message.content[]<tool_use:mcp>", {"object"}},
          {"message.content[]<tool_use:mcp>.type", {"string"}}, {"message.content[]<tool_use:mcp>.name", {"string"}},
          {"message.content[]<tool_use:mcp>.input", {"object"}}}},
        {"a known server names its own tag, and its input is walked", "claude-code", "assistant",
         toolUse("mcp__computer-use__click"), std::nullopt,
         {{"message", {"object"}}, {"message.content", {"array"}},
          {"message.content[]<tool_use:mcp__computer-use>", {"object"}},
          {"message.content[]<tool_use:mcp__computer-use>.type", {"string"}},
          {"message.content[]<tool_use:mcp__computer-use>.name", {"string"}},
          {"message.content[]<tool_use:mcp__computer-use>.input", {"object"}},
          {"message.content[]<tool_use:mcp__computer-use>.input.x", {"number"}}}},
        {"a result named ? has its prefix only", "claude-code", "user", Json::object(),
         Drift::Result{{{"stdout", "x"}}, "?"}, {{"toolUseResult<?>", {"object"}}}},
        {"a result named mcp has its prefix only", "claude-code", "user", Json::object(),
         Drift::Result{{{"stdout", "x"}}, "mcp"}, {{"toolUseResult<mcp>", {"object"}}}},
        {"a named result is walked", "claude-code", "user", Json::object(), Drift::Result{{{"stdout", "x"}}, "Bash"},
         {{"toolUseResult<Bash>", {"object"}}, {"toolUseResult<Bash>.stdout", {"string"}}}},
        {"a kind recognised but not read has no fields", "claude-code", "summary", {{"summary", "x"}}, std::nullopt, {}},
        {"an unrecognised kind is walked", "claude-code", "brand-new", {{"x", true}}, std::nullopt, {{"x", {"bool"}}}},
        {"keys that carry data are one path", "claude-code", "assistant",
         {{"8f14e45f-ceea-467f-a0e6-0c7c3d1a7c5b", 1}, {"alice", 2}}, std::nullopt, {{"*", {"number"}}}},
        {"a system kind is judged by its part before the slash", "claude-code", "system/turn_duration",
         {{"durationMs", 5}}, std::nullopt, {{"durationMs", {"number"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fieldsOf(c.source, c.kind, c.record, c.result), c.fields);
    }
}

// A kind is written out as keys are: one shaped like a secret or an identifier is "*".
TEST_F(DriftWalkTest, KindsFollowTheKeyRule) {
    const std::string token = "ghp_" + std::string("Zq8xL2mN4pR7tV1wY3bC5dF6gH9jK0aS2eU4");
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"claude-code", token, "*"},
        {"claude-code", "assistant", "assistant"},
        {"claude-code", "?", "?"},
        {"claude-code", "system/" + token, "system/*"},
        {"claude-code", "system/turn_duration", "system/turn_duration"},
        {"codex", "response_item/" + token, "response_item/*"},
        {"codex", "3f2b8c1e-9a4d-4e6f-8b7a-1c2d3e4f5a6b/message", "*/message"},
        {"codex", "event_msg/token_count", "event_msg/token_count"},
        {"codex", "item:" + token, "item:*"},
        {"codex", "item:userMessage", "item:userMessage"},
        {"claude-desktop", "session-index", "session-index"},
    };
    for (const auto& [source, kind, kept] : cases) {
        SCOPED_TRACE(kind);
        Drift::Scan scan(Date{0}, redact);
        scan.add(source, kind, std::nullopt, Json{{"x", 1}}, std::nullopt);
        const auto& kinds = scan.out.at(source).kinds;
        ASSERT_EQ(kinds.size(), 1u);
        EXPECT_EQ(kinds.begin()->first, kept);
        EXPECT_EQ(kinds.begin()->second.n, 1);
    }
}

TEST_F(DriftWalkTest, MergesTypesAndCountsRecordsPerPath) {
    Drift::Scan scan(Date{0}, redact);
    scan.add("codex", "turn_context", "0.9", {{"v", 1}}, std::nullopt);
    scan.add("codex", "turn_context", "0.9", {{"v", "x"}}, std::nullopt);
    scan.add("codex", "turn_context", std::nullopt, Json::object(), std::nullopt);
    const auto& source = scan.out.at("codex");
    EXPECT_EQ(source.records, 3);
    EXPECT_EQ(source.versions, (std::map<std::string, std::int64_t>{{"0.9", 2}}));
    EXPECT_EQ(source.kinds.at("turn_context").n, 3);
    EXPECT_EQ(source.kinds.at("turn_context").fields.at("v"), (Drift::Field{{"number", "string"}, 2}));
}

TEST(DriftKinds, AsksTheParsersKindSets) {
    struct Case {
        std::string source;
        std::string kind;
        bool read;
        bool unknown;
    };
    const std::vector<Case> cases = {
        {"claude-code", "assistant", true, false},
        {"claude-desktop", "system/compact_boundary", true, false},
        {"claude-code", "summary", false, false},
        {"claude-code", "brand-new", false, true},
        {"codex", "event_msg/token_count", true, false},
        {"codex", "event_msg/agent_message", false, false},
        {"codex", "event_msg/patch_apply_end", false, true},
        {"codex", "item:commandExecution", true, false},
        {"codex", "item:reasoning", false, false},
        {"codex", "item:brandNew", false, true},
        {"codex", "table:threads", false, false},
        {"claude-desktop", "session-index", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source + " " + c.kind);
        EXPECT_EQ(Drift::read(c.source, c.kind), c.read);
        EXPECT_EQ(Drift::unknown(c.source, c.kind), c.unknown);
    }
}

TEST(DriftType, NamesTheJsonTypes) {
    EXPECT_EQ(Drift::type(nullptr), "null");
    EXPECT_EQ(Drift::type(true), "bool");
    EXPECT_EQ(Drift::type(0), "number");
    EXPECT_EQ(Drift::type(1.5), "number");
    EXPECT_EQ(Drift::type("x"), "string");
    EXPECT_EQ(Drift::type(Json::array()), "array");
    EXPECT_EQ(Drift::type(Json::object()), "object");
}

}  // namespace
