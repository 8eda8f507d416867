#include "core/codexdb/CodexDB.hpp"
#include "core/parsers/CodexItems.hpp"
#include "core/parsers/RecordFields.hpp"

#include "kit/json/JSON.hpp"
#include "kit/json/JsonAccess.hpp"
#include "kit/summary/CommandText.hpp"
#include "kit/text/Clip.hpp"
#include "kit/text/PathText.hpp"
#include "kit/text/Text.hpp"

namespace {

using Json = nlohmann::json;

// The last action's command, else the item's own.
std::string commandOf(const Json& item) {
    const Json& actions = member(item, "commandActions");
    if (isListOfObjects(actions))
        for (auto action = actions.rbegin(); action != actions.rend(); ++action)
            if (auto command = str(*action, "command")) return *command;
    return str(item, "command").value_or("");
}

Event commandExecution(const CodexParser& parser, const Json& item, const std::string& id,
                       const std::string& start, const std::optional<std::string>& end) {
    const std::string command = commandOf(item);
    Event made = CodexItems::command(parser, start, end, id, command, num(item, "exitCode").value_or(0),
                                     str(item, "status") == "failed");
    made.detail["category"] = JSON::s(commandCategory(command));
    made.detail["stdout_tail"] = JSON::s(parser.redact().tail(str(item, "aggregatedOutput").value_or(""), 400));
    if (auto duration = num(item, "durationMs")) made.detail["duration_ms"] = JSON::n(*duration);
    CodexParser::asRead(made, member(item, "commandActions"), str(item, "cwd"));
    return made;
}

Event mcpToolCall(const CodexParser& parser, const Json& item, const std::string& id,
                  const std::string& start, const std::optional<std::string>& end) {
    const Json& arguments = member(item, "arguments");
    const Json call{{"call_id", id},
                    {"name", str(item, "tool").value_or("")},
                    {"namespace", "mcp__" + str(item, "server").value_or("")},
                    {"arguments", jsonText(arguments.is_object() ? arguments : Json::object())}};
    Event made = parser.functionCall(start, call);
    made.end_ts = end;
    made.status = CodexItems::mcpStatus(item);
    return made;
}

std::optional<Event> fileChange(const CodexParser& parser, const Json& item, const std::string& id,
                                const std::string& start, const std::optional<std::string>& end) {
    std::vector<CodexParser::Change> changes;
    const Json& listed = member(item, "changes");
    for (const Json& change : isListOfObjects(listed) ? listed : Json::array()) {
        auto path = str(change, "path");
        if (!path) continue;
        changes.push_back({*path, str(member(change, "kind"), "type").value_or("update"),
                           str(change, "diff").value_or("")});
    }
    return parser.fileChange(start, end, id, changes, str(item, "status") == "failed");
}

std::optional<Event> subAgentStart(const CodexParser& parser, const Json& item, const std::string& id,
                                   const std::string& start, const std::optional<std::string>& end) {
    if (str(item, "kind") != "started") return std::nullopt;
    Event made = parser.event(start, "tool", "ok", id);
    made.end_ts = end;
    if (auto agentPath = str(item, "agentPath")) made.title = basename(*agentPath);
    made.target = "Agent";
    made.detail["name"] = JSON::s("spawn_agent");
    return made;
}

}  // namespace

std::optional<Event> CodexDB::event(const CodexParser& parser, const Json& item, const std::string& start,
                                    const std::optional<std::string>& end) {
    const auto id = str(item, "id");
    const auto type = str(item, "type");
    if (!id || !type) return std::nullopt;

    if (*type == "userMessage")
        return CodexItems::prompt(parser, start, *id, CodexItems::contentText(member(item, "content")), 600);
    if (*type == "agentMessage") {
        const auto own = str(item, "text");
        const std::string text = own ? Text::trim(*own) : CodexItems::contentText(member(item, "content"));
        return CodexItems::message(parser, start, *id, text, str(item, "phase"));
    }
    if (*type == "commandExecution") return commandExecution(parser, item, *id, start, end);
    if (*type == "mcpToolCall") return mcpToolCall(parser, item, *id, start, end);
    if (*type == "webSearch")
        return CodexItems::webSearch(parser, start, end, *id, str(item, "query").value_or(""));
    if (*type == "imageView") return CodexItems::imageView(parser, start, *id, str(item, "path"));
    if (*type == "fileChange") return fileChange(parser, item, *id, start, end);
    if (*type == "subAgentActivity") return subAgentStart(parser, item, *id, start, end);
    if (*type == "contextCompaction") return CodexItems::compaction(parser, start, *id);
    return std::nullopt;
}

const std::set<std::string, std::less<>>& CodexDB::read() {
    static const std::set<std::string, std::less<>> types{
        "userMessage", "agentMessage", "commandExecution", "mcpToolCall", "webSearch",
        "imageView", "subAgentActivity", "fileChange", "contextCompaction"};
    return types;
}

const std::set<std::string, std::less<>>& CodexDB::known() {
    static const std::set<std::string, std::less<>> types = [] {
        auto all = read();
        all.insert({"reasoning", "collabAgentToolCall"});
        return all;
    }();
    return types;
}
