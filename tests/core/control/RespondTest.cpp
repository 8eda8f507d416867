#include "core/control/Control.hpp"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

const std::vector<Control::Tool> tools = {
    Control::Tool("status", "How things are."),
    Control::Tool("rescan", "Read again.", {{"days", {{"type", "integer"}}}}),
    Control::Tool("keep_awake", "Lid.", {{"action", {{"type", "string"}}}}, {"action"}),
};

// Replies with the tool's name and arguments, so a test sees what reached the call.
void echoCall(const std::string& name, const json& arguments, Control::Reply reply) {
    reply(Control::text(name + " " + arguments.dump(), name == "keep_awake"));
}

std::optional<json> respond(const json& message) {
    std::optional<json> reply;
    bool done = false;
    Control::respond(message, tools, echoCall, [&](std::optional<json> answer) {
        reply = std::move(answer);
        done = true;
    });
    EXPECT_TRUE(done);
    return reply;
}

json request(const std::string& method, json params = nullptr, json id = 7) {
    json message{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    if (!params.is_null()) message["params"] = std::move(params);
    return message;
}

}  // namespace

TEST(Respond, InitializeAnswersTheAskedTextVersionElseItsOwn) {
    struct Case {
        json params;
        json expected;
    };
    for (const Case& c : std::vector<Case>{
             {nullptr, "2025-06-18"},
             {{{"protocolVersion", "2024-11-05"}}, "2024-11-05"},
             {{{"protocolVersion", 20250618}}, "2025-06-18"},
             {"not an object", "2025-06-18"},
         }) {
        auto reply = respond(request("initialize", c.params));
        ASSERT_TRUE(reply) << c.params;
        const json& result = (*reply)["result"];
        EXPECT_EQ(result["protocolVersion"], c.expected) << c.params;
        EXPECT_EQ(result["capabilities"], json({{"tools", json::object()}}));
        EXPECT_EQ(result["serverInfo"], json({{"name", "vazezi-ruvuru"}, {"version", "1.0"}}));
        EXPECT_EQ(result["instructions"],
                  "Vazezi Ruvuru records what your agents do on this computer and shows it on your iPhone. "
                  "Use `pair` to show the QR code, `status` to check on it.");
    }
}

TEST(Respond, EchoesTheIdAndWrapsTheResult) {
    EXPECT_EQ(respond(request("ping", nullptr, "x")), json({{"jsonrpc", "2.0"}, {"id", "x"}, {"result", json::object()}}));
    EXPECT_EQ((*respond(request("ping", nullptr, 12)))["id"], 12);
}

TEST(Respond, NoReplyWithoutAUsableId) {
    json withoutId{{"jsonrpc", "2.0"}, {"method", "ping"}};
    EXPECT_FALSE(respond(withoutId));
    EXPECT_FALSE(respond(request("ping", nullptr, nullptr)));
    EXPECT_FALSE(respond(json::object()));
    EXPECT_FALSE(respond(json::array({1, 2})));
    // Not a JSON-RPC id: an object or array is never written back.
    EXPECT_FALSE(respond(request("ping", nullptr, json{{"deep", json::array()}})));
    EXPECT_FALSE(respond(request("ping", nullptr, true)));
}

TEST(Respond, ErrorCodes) {
    struct Case {
        json message;
        int code;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{
             {{{"id", 1}}, -32601, "method not found"},
             {{{"id", 1}, {"method", 5}}, -32601, "method not found"},
             {request("resources/list"), -32601, "method not found"},
             {request("Ping"), -32601, "method not found"},
             {request("tools/call"), -32602, "unknown tool"},
             {request("tools/call", {{"name", "pair"}}), -32602, "unknown tool"},
             {request("tools/call", {{"name", 3}}), -32602, "unknown tool"},
         }) {
        auto reply = respond(c.message);
        ASSERT_TRUE(reply) << c.message;
        EXPECT_EQ((*reply)["error"], json({{"code", c.code}, {"message", c.text}})) << c.message;
        EXPECT_FALSE(reply->contains("result"));
        EXPECT_EQ((*reply)["jsonrpc"], "2.0");
    }
}

TEST(Respond, ListsToolsInDeclarationOrder) {
    auto reply = respond(request("tools/list"));
    ASSERT_TRUE(reply);
    const json& listed = (*reply)["result"]["tools"];
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0], json({{"name", "status"},
                               {"description", "How things are."},
                               {"inputSchema", {{"type", "object"}, {"properties", json::object()}, {"required", json::array()}}}}));
    EXPECT_EQ(listed[1]["name"], "rescan");
    EXPECT_EQ(listed[2]["inputSchema"]["required"], json::array({"action"}));
    EXPECT_EQ(listed[2]["inputSchema"]["properties"]["action"]["type"], "string");
}

TEST(Respond, CallsTheToolWithItsArgumentsOrAnEmptyMap) {
    auto withArguments = respond(request("tools/call", {{"name", "rescan"}, {"arguments", {{"days", 7}}}}));
    ASSERT_TRUE(withArguments);
    EXPECT_EQ((*withArguments)["result"],
              json({{"content", json::array({{{"type", "text"}, {"text", "rescan {\"days\":7}"}}})}, {"isError", false}}));

    auto arrayArguments = respond(request("tools/call", {{"name", "keep_awake"}, {"arguments", json::array()}}));
    ASSERT_TRUE(arrayArguments);
    EXPECT_EQ((*arrayArguments)["result"]["content"][0]["text"], "keep_awake {}");
    EXPECT_EQ((*arrayArguments)["result"]["isError"], true);
}

TEST(Respond, AReplyMayComeLaterFromAnotherPlace) {
    Control::Reply held;
    auto later = [&](const std::string&, const json&, Control::Reply reply) { held = std::move(reply); };
    std::optional<json> reply;
    Control::respond(request("tools/call", {{"name", "status"}}), tools, later,
                     [&](std::optional<json> answer) { reply = std::move(answer); });
    EXPECT_FALSE(reply);
    held(Control::text("late"));
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["result"]["content"][0]["text"], "late");
}

TEST(ToolResult, TextMakesOneTextItem) {
    Control::ToolResult result = Control::text("hello", true);
    EXPECT_EQ(result.content, json::array({{{"type", "text"}, {"text", "hello"}}}));
    EXPECT_TRUE(result.isError);
    EXPECT_FALSE(Control::text("x").isError);
}
