#include "core/parsers/CodexParser.hpp"
#include "core/parsers/RecordFields.hpp"

#include "kit/json/JsonAccess.hpp"
#include "kit/summary/CommandText.hpp"
#include "kit/text/Clip.hpp"
#include "kit/text/FirstMatch.hpp"
#include "kit/text/PathText.hpp"
#include "kit/text/Text.hpp"

#include <charconv>

namespace {

using Json = nlohmann::json;

// What a computer-use script does, by the first call it makes.
struct ReplNeedle {
    std::string_view needle;
    std::string_view action;
};
constexpr ReplNeedle replNeedles[] = {
    {".click(", "click"},     {".dblclick(", "click"},        {".fill(", "type"},
    {".write(", "type"},      {".type(", "type"},              {"pressKey(", "key"},
    {".press(", "key"},       {"goto(", "web"},                {"createBrowserTab(", "web"},
    {"screenshot(", "screenshot"}, {"scroll", "scroll"},
};

std::string replAction(std::string_view code) {
    std::string_view action = "tool";
    std::size_t earliest = std::string_view::npos;
    for (const auto& [needle, needleAction] : replNeedles) {
        const std::size_t at = code.find(needle);
        if (at < earliest) {
            earliest = at;
            action = needleAction;
        }
    }
    return std::string(action);
}

// The captured command is still JSON-escaped; a capture that is not valid JSON stays as it is.
std::string unescapedJson(const std::string& captured) {
    const Json text = Json::parse("\"" + captured + "\"", nullptr, /*allow_exceptions=*/false);
    return text.is_string() ? text.get<std::string>() : captured;
}

std::optional<double> decimal(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A command's exit code on its result; any code but 0 makes the result an error.
void setExitCode(Event& result, double code) {
    result.detail["exit_code"] = JSON::n(code);
    if (code != 0) result.status = "error";
}

}  // namespace

Event CodexParser::functionCall(const std::string& ts, const Json& payload) const {
    const std::string name = str(payload, "name").value_or("");
    const auto space = str(payload, "namespace");
    const Json args = json(str(payload, "arguments")).value_or(Json::object());

    Event call = event(ts, "tool", "running", str(payload, "call_id").value_or(ts));
    call.detail["name"] = JSON::s(name);
    call.target = name;
    if (space) {
        call.detail["server"] = JSON::s(withoutAll(*space, "mcp__"));
        if (*space == "mcp__cua_repl") return replCall(std::move(call), args);
    }
    if (name == "spawn_agent") {
        call.title = str(args, "task_name");
        call.target = "Agent";
    }
    if (name == "exec_command")
        if (auto command = str(args, "cmd")) return shellCommand(std::move(call), *command);
    return call;
}

Event CodexParser::replCall(Event call, const Json& args) const {
    const std::string code = str(args, "code").value_or("");
    const std::string action = replAction(code);
    call.title = str(args, "title");

    call.target.reset();
    if (auto role = firstMatch(code, R"(getByRole\(\s*['"]([^'"]+)['"])", 1)) {
        call.target = *role;
        if (auto name = firstMatch(code, R"(name\s*:\s*['"]([^'"]+)['"])", 1)) *call.target += " '" + *name + "'";
    }
    if (action == "web") {
        if (auto url = firstMatch(code, R"((https?://[^\s'"\\]+))", 1)) {
            call.detail = {{"op", JSON::s("navigate")}, {"url", JSON::s(*url)}};
            call.target = *url;
        }
    }
    if (action == "type") {
        const auto typed = firstMatch(code, R"((?:fill|write|type)\([^'"]*['"]([^'"]*)['"])", 1);
        call.detail["chars"] = JSON::n(double(typed ? Text::characterCount(*typed) : 0));
    }
    call.detail["via"] = JSON::s("cua");
    call.type = action;
    return call;
}

Event CodexParser::customToolCall(const std::string& ts, const Json& payload) {
    const std::string id = str(payload, "call_id").value_or(ts);
    const std::string name = str(payload, "name").value_or("");
    const std::string input = str(payload, "input").value_or("");
    Event call = event(ts, "tool", "running", id);

    if (name == "apply_patch" || input.find("*** Begin Patch") != std::string::npos) {
        openExec_ = id;
        return patchEvent(std::move(call), input);
    }
    if (name == "exec") {
        // The quoted command is written "unrolled" (plain runs, then escape-and-run pairs): ICU
        // keeps a backtracking frame per repetition, and one per character would make a long
        // command outgrow the matcher's stack and lose its terminal event.
        if (auto captured = firstMatch(input, R"re(exec_command\(\{\s*cmd\s*:\s*"((?>[^"\\]*(?:\\.[^"\\]*)*))")re", 1)) {
            openExec_ = id;
            return shellCommand(std::move(call), unescapedJson(*captured));
        }
    }
    call.target = name;
    call.detail = {{"name", JSON::s(name)}, {"code", JSON::s(redact_.clip(input, 300))}};
    return call;
}

Event CodexParser::shellCommand(Event call, const std::string& command) const {
    const std::string shown = redact_.clip(command, 2000);
    call.type = "terminal";
    call.target = shortCommand(shown, 80);
    call.detail = {{"command", JSON::s(shown)}, {"category", JSON::s(commandCategory(command))}};
    return call;
}

void CodexParser::shellOutput(Event& result, std::string_view text) {
    // A header of lines such as "Wall time: 0.5 seconds" and "Process exited with code N" (or
    // "Process running with session ID N" while it runs), then a line "Output:" and what the
    // command printed. A text without that line is all output.
    constexpr std::string_view marker = "Output:\n";
    std::size_t at = text.find(marker);
    while (at != std::string_view::npos && at > 0 && text[at - 1] != '\n') at = text.find(marker, at + 1);
    const std::string_view printed = at == std::string_view::npos ? text : text.substr(at + marker.size());
    if (at != std::string_view::npos) {
        if (auto code = firstMatch(text.substr(0, at), R"((?:^|\n)Process exited with code (-?\d+)\n)", 1)) {
            setExitCode(result, decimal(*code).value_or(0));
            openCommands_.erase(result.src.ref);
        }
    }
    if (!printed.empty()) result.detail["stdout_tail"] = JSON::s(redact_.tail(printed, 400));
}

ParseOut CodexParser::commandEnd(const std::string& ts, const Json& payload) {
    auto id = str(payload, "call_id");
    if (!id || openCommands_.erase(*id) == 0) return {};
    Event result = event(ts, "tool", str(payload, "status") == "failed" ? "error" : "ok", *id);
    if (auto exitCode = num(payload, "exit_code")) setExitCode(result, *exitCode);
    if (auto printed = firstText(payload, {"aggregated_output", "stdout"}); printed && !printed->empty())
        result.detail["stdout_tail"] = JSON::s(redact_.tail(*printed, 400));
    ParseOut out;
    out.events.push_back(std::move(result));
    return out;
}

Event CodexParser::patchEvent(Event event, std::string_view patch) {
    std::vector<std::string> lines;
    std::vector<std::string> files;
    for (std::size_t start = 0;;) {
        const std::size_t end = patch.find('\n', start);
        lines.emplace_back(patch.substr(start, end == std::string_view::npos ? end : end - start));
        if (auto file = firstMatch(lines.back(), R"(^\*\*\* (?:Update|Add|Delete) File: (.+)$)", 1))
            files.push_back(*file);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    const std::string op = patch.find("*** Add File:") != std::string_view::npos      ? "create"
                           : patch.find("*** Delete File:") != std::string_view::npos ? "delete"
                                                                                      : "edit";
    const auto [added, removed] = patchCounts(lines);

    event.type = "file_edit";
    event.target = files.empty() ? std::nullopt : std::optional(basename(files.front()));
    event.detail = {{"path", JSON::s(files.empty() ? "" : files.front())},
                    {"op", JSON::s(op)},
                    {"added", JSON::n(double(added))},
                    {"removed", JSON::n(double(removed))}};
    if (files.size() >= 2) event.detail["files"] = JSON::n(double(files.size()));
    return event;
}

Event CodexParser::customOutput(const std::string& ts, const std::string& ref,
                                const std::vector<std::string>& parts) const {
    Event result = event(ts, "tool", "ok", ref);
    const std::string first = parts.empty() ? "" : parts.front();
    if (first.starts_with("Script failed")) result.status = "error";
    if (auto wall = firstMatch(first, R"(Wall time ([\d.]+) seconds)", 1))
        if (auto seconds = decimal(*wall)) result.detail["wall_ms"] = JSON::n(*seconds * 1000);

    for (std::size_t i = 1; i < parts.size(); ++i) {
        const auto object = json(parts[i]);
        if (auto exitCode = object ? num(*object, "exit_code") : std::nullopt) {
            setExitCode(result, *exitCode);
            if (auto output = str(*object, "output")) result.detail["stdout_tail"] = JSON::s(redact_.tail(*output, 400));
        } else if (!result.detail.contains("stdout_tail") && !parts[i].empty()) {
            result.detail["stdout_tail"] = JSON::s(redact_.tail(parts[i], 400));
        }
    }
    if (result.status == "error" && !result.detail.contains("exit_code"))
        result.detail["error"] = JSON::s(redact_.tail(joined(parts, "\n"), 300));
    return result;
}

std::vector<std::string> CodexParser::outputParts(const Json& value) {
    if (auto text = str(value)) return {*text};
    std::vector<std::string> parts;
    if (isListOfObjects(value))
        for (const Json& element : value)
            if (auto text = str(element, "text")) parts.push_back(*text);
    return parts;
}
