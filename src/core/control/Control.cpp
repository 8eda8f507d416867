#include "core/control/Control.hpp"

#include "platform/files/Paths.hpp"

#include <algorithm>
#include <memory>
#include <utility>

namespace Control {
namespace {

using nlohmann::json;

constexpr int methodNotFound = -32601;
constexpr int invalidParamsCode = -32602;

const char* const instructions =
    "Vazezi Ruvuru records what your agents do on this computer and shows it on your iPhone. "
    "Use `pair` to show the QR code, `status` to check on it.";

json envelope(const json& id) { return json{{"jsonrpc", "2.0"}, {"id", id}}; }

json success(const json& id, json result) {
    json reply = envelope(id);
    reply["result"] = std::move(result);
    return reply;
}

json failure(const json& id, int code, const std::string& message) {
    json reply = envelope(id);
    reply["error"] = json{{"code", code}, {"message", message}};
    return reply;
}

// The value at `key` when `object` has it with the wanted type.
const json* member(const json& object, const char* key, json::value_t type) {
    auto found = object.find(key);
    if (found == object.end() || found->type() != type) return nullptr;
    return &*found;
}

json initializeResult(const json& params) {
    const json* version = member(params, "protocolVersion", json::value_t::string);
    return json{{"protocolVersion", version ? *version : json("2025-06-18")},
                {"capabilities", {{"tools", json::object()}}},
                {"serverInfo", {{"name", "vazezi-ruvuru"}, {"version", "1.0"}}},
                {"instructions", instructions}};
}

json toolList(const std::vector<Tool>& tools) {
    json list = json::array();
    for (const Tool& tool : tools)
        list.push_back({{"name", tool.name}, {"description", tool.description}, {"inputSchema", tool.schema}});
    return json{{"tools", std::move(list)}};
}

bool declared(const std::vector<Tool>& tools, const std::string& name) {
    return std::any_of(tools.begin(), tools.end(), [&](const Tool& tool) { return tool.name == name; });
}

// JSON-RPC ids are texts or numbers; anything else (null included) is treated as no id, which
// also keeps a deeply nested id from ever being written back.
bool answerable(const json& id) { return id.is_string() || id.is_number(); }

}  // namespace

Tool::Tool(std::string toolName, std::string toolDescription, json properties, std::vector<std::string> required)
    : name(std::move(toolName)),
      description(std::move(toolDescription)),
      schema({{"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(required)}}) {}

ToolResult text(const std::string& text, bool error) {
    return ToolResult{json::array({{{"type", "text"}, {"text", text}}}), error};
}

ToolResult invalidParams(const std::string& message) {
    ToolResult result;
    result.invalidParams = message;
    return result;
}

std::string hookPath(const Paths& paths) { return paths.supportDir() + "/hook.sock"; }
std::string mcpPath(const Paths& paths) { return paths.supportDir() + "/mcp.sock"; }

void respond(const json& message, const std::vector<Tool>& tools, const Call& call,
             std::function<void(std::optional<json>)> done) {
    if (!message.is_object() || !message.contains("id") || !answerable(message["id"])) return done(std::nullopt);
    const json& id = message["id"];
    const json* given = member(message, "params", json::value_t::object);
    const json params = given ? *given : json::object();
    const json* method = member(message, "method", json::value_t::string);
    if (!method) return done(failure(id, methodNotFound, "method not found"));

    const std::string& name = method->get_ref<const std::string&>();
    if (name == "initialize") return done(success(id, initializeResult(params)));
    if (name == "ping") return done(success(id, json::object()));
    if (name == "tools/list") return done(success(id, toolList(tools)));
    if (name != "tools/call") return done(failure(id, methodNotFound, "method not found"));

    const json* tool = member(params, "name", json::value_t::string);
    if (!tool || !declared(tools, tool->get<std::string>())) return done(failure(id, invalidParamsCode, "unknown tool"));
    const json* arguments = member(params, "arguments", json::value_t::object);
    call(tool->get<std::string>(), arguments ? *arguments : json::object(),
         [id, done = std::move(done)](ToolResult result) {
             if (result.invalidParams) return done(failure(id, invalidParamsCode, *result.invalidParams));
             done(success(id, json{{"content", std::move(result.content)}, {"isError", result.isError}}));
         });
}

}  // namespace Control
