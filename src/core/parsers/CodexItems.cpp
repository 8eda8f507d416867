#include "core/parsers/CodexItems.hpp"
#include "core/parsers/RecordFields.hpp"

#include "kit/json/JsonAccess.hpp"
#include "kit/summary/CommandText.hpp"
#include "kit/text/Clip.hpp"
#include "kit/text/PathText.hpp"
#include "kit/text/Text.hpp"

#include <algorithm>

namespace {

using Json = nlohmann::json;

// The last text of the item's "command" list; empty unless it is a list of texts.
std::string lastCommandWord(const Json& command) {
    if (!command.is_array() || command.empty()) return "";
    for (const auto& word : command)
        if (!word.is_string()) return "";
    return command.back().get<std::string>();
}

// "secs" and "nanos" of a duration object, in milliseconds.
std::optional<double> durationMs(const Json& duration) {
    if (!duration.is_object()) return std::nullopt;
    return num(duration, "secs").value_or(0) * 1000 + num(duration, "nanos").value_or(0) / 1'000'000;
}

bool isReadKind(std::string_view kind) {
    return kind == "list_files" || kind == "read" || kind == "search";
}

// The non-empty lines of a diff.
std::vector<std::string> diffLines(std::string_view diff) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= diff.size();) {
        const std::size_t end = std::min(diff.find('\n', start), diff.size());
        if (end > start) lines.emplace_back(diff.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

namespace CodexItems {

std::string contentText(const Json& content) {
    std::vector<std::string> texts;
    if (isListOfObjects(content))
        for (const Json& part : content)
            if (auto text = str(part, "text")) texts.push_back(*text);
    return Text::trim(joined(texts, "\n"));
}

std::optional<Event> prompt(const CodexParser& parser, const std::string& start,
                            const std::string& id, const std::string& text, std::size_t limit) {
    if (text.empty() || text.starts_with('<')) return std::nullopt;
    Event made = parser.event(start, "prompt", "ok", "prompt:" + id);
    made.detail["text"] = JSON::s(parser.redact().clip(text, limit));
    return made;
}

std::optional<Event> message(const CodexParser& parser, const std::string& start,
                             const std::string& id, const std::string& text,
                             const std::optional<std::string>& phase) {
    if (text.empty()) return std::nullopt;
    Event made = parser.event(start, "message", "ok", "msg:" + id);
    made.detail["text"] = JSON::s(parser.redact().clip(text, 600));
    if (phase) made.detail["phase"] = JSON::s(*phase);
    return made;
}

Event command(const CodexParser& parser, const std::string& start,
              const std::optional<std::string>& end, const std::string& id,
              const std::string& command, double exitCode, bool failed) {
    Event made = parser.event(start, "terminal", failed || !(exitCode == 0) ? "error" : "ok", id);
    made.end_ts = end;
    const std::string shown = parser.redact().clip(command, 2000);
    made.target = shortCommand(shown, 80);
    made.detail["command"] = JSON::s(shown);
    made.detail["exit_code"] = JSON::n(exitCode);
    return made;
}

std::string mcpStatus(const Json& item) {
    if (str(item, "status") == "failed") return "error";
    const Json& isError = member(member(item, "result"), "isError");
    return isError.is_boolean() && isError.get<bool>() ? "error" : "ok";
}

Event webSearch(const CodexParser& parser, const std::string& start,
                const std::optional<std::string>& end, const std::string& id, const std::string& query) {
    Event made = parser.event(start, "web", "ok", id);
    made.end_ts = end;
    made.target = query;
    made.detail = {{"op", JSON::s("search")}, {"query", JSON::s(query)}};
    return made;
}

Event imageView(const CodexParser& parser, const std::string& start, const std::string& id,
                const std::optional<std::string>& path) {
    Event made = parser.event(start, "screenshot", "ok", id);
    if (path) made.frame = parser.expandHome(*path);
    return made;
}

Event compaction(const CodexParser& parser, const std::string& start, const std::string& id) {
    Event made = parser.event(start, "session", "ok", "compact:" + id);
    made.detail["op"] = JSON::s("compact");
    return made;
}

}  // namespace CodexItems

std::optional<Event> CodexParser::item(const std::string& ts, const Json& payload) const {
    const Json& it = member(payload, "item");
    const auto id = str(it, "id");
    const auto type = str(it, "type");
    if (!id || !type) return std::nullopt;
    const auto startMs = num(payload, "started_at_ms");
    const std::string start = startMs ? Time::string(*startMs) : ts;
    const auto endMs = num(payload, "completed_at_ms");
    const std::optional<std::string> end = endMs ? std::optional(Time::string(*endMs)) : std::nullopt;

    if (*type == "UserMessage")
        return CodexItems::prompt(*this, start, *id, CodexItems::contentText(member(it, "content")), 2000);
    if (*type == "AgentMessage")
        return CodexItems::message(*this, start, *id, CodexItems::contentText(member(it, "content")),
                                   str(it, "phase"));
    if (*type == "CommandExecution") {
        const std::string command = lastCommandWord(member(it, "command"));
        const Json& parsed = member(it, "parsed_cmd");
        const bool readsFiles = isListOfObjects(parsed) && std::any_of(parsed.begin(), parsed.end(), [](const Json& sub) {
            return isReadKind(str(sub, "type").value_or(""));
        });
        Event made = CodexItems::command(*this, start, end, *id, command,
                                         num(it, "exit_code").value_or(0),
                                         str(it, "status") == "failed");
        made.detail["category"] = JSON::s(readsFiles ? "fs" : commandCategory(command));
        const auto output = firstText(it, {"stdout", "aggregated_output"});
        made.detail["stdout_tail"] = JSON::s(redact_.tail(output.value_or(""), 400));
        made.detail["stderr_tail"] = JSON::s(redact_.tail(str(it, "stderr").value_or(""), 400));
        if (auto duration = durationMs(member(it, "duration"))) made.detail["duration_ms"] = JSON::n(*duration);
        asRead(made, parsed, str(it, "cwd"));
        return made;
    }
    if (*type == "McpToolCall") {
        Event made = event(start, "tool", CodexItems::mcpStatus(it), *id);
        made.end_ts = end;
        made.detail = {{"name", JSON::s(str(it, "tool").value_or(""))},
                       {"server", JSON::s(str(it, "server").value_or(""))}};
        if (auto duration = durationMs(member(it, "duration"))) made.detail["duration_ms"] = JSON::n(*duration);
        return made;
    }
    if (*type == "Extension") {
        if (str(it, "kind") != "web.search") return std::nullopt;
        return CodexItems::webSearch(*this, start, end, *id, str(it, "query").value_or(""));
    }
    if (*type == "ImageView") return CodexItems::imageView(*this, start, *id, str(it, "path"));
    if (*type == "FileChange") {
        std::vector<Change> changes;
        if (const Json& byPath = member(it, "changes"); byPath.is_object())
            for (auto entry = byPath.begin(); entry != byPath.end(); ++entry) {  // sorted by path
                const Json& change = entry.value();
                if (!change.is_object()) continue;
                const auto diff = firstText(change, {"unified_diff", "content"});
                changes.push_back({entry.key(), str(change, "type").value_or("update"), diff.value_or("")});
            }
        return fileChange(start, end, *id, changes, str(it, "status") == "failed");
    }
    if (*type == "ContextCompaction") return CodexItems::compaction(*this, start, *id);
    return std::nullopt;
}

std::optional<Event> CodexParser::fileChange(const std::string& ts, const std::optional<std::string>& end,
                                             const std::string& id, const std::vector<Change>& changes,
                                             bool failed) const {
    if (changes.empty()) return std::nullopt;
    Event made = event(ts, "file_edit", failed ? "error" : "ok", id);
    made.end_ts = end;
    std::int64_t added = 0;
    std::int64_t removed = 0;
    for (const auto& change : changes) {
        const auto lines = diffLines(change.diff);
        if (change.kind == "add") {
            added += std::int64_t(lines.size());
        } else if (change.kind == "delete") {
            removed += std::int64_t(lines.size());
        } else {
            const auto [a, r] = patchCounts(lines);
            added += a;
            removed += r;
        }
    }
    const Change& first = changes.front();
    const std::string op = first.kind == "add" ? "create" : first.kind == "delete" ? "delete" : "edit";
    made.target = basename(first.path);
    made.detail = {{"path", JSON::s(first.path)},
                   {"op", JSON::s(op)},
                   {"added", JSON::n(double(added))},
                   {"removed", JSON::n(double(removed))}};
    if (changes.size() > 1) made.detail["files"] = JSON::n(double(changes.size()));
    return made;
}

void CodexParser::asRead(Event& event, const Json& parsed, const std::optional<std::string>& cwd) {
    if (!isListOfObjects(parsed)) return;
    std::vector<std::string> kinds;
    for (const Json& sub : parsed) {
        std::string kind = str(sub, "type").value_or("");
        std::erase(kind, '_');
        kinds.push_back(Text::lower(kind));
    }
    const auto onlyReads = [](const std::string& kind) {
        return kind == "read" || kind == "listfiles" || kind == "search";
    };
    if (kinds.empty() || !std::all_of(kinds.begin(), kinds.end(), onlyReads)) return;

    const auto firstRead = std::find(kinds.begin(), kinds.end(), "read");
    const Json& chosen = parsed[firstRead == kinds.end() ? 0 : std::size_t(firstRead - kinds.begin())];
    event.type = "file_read";
    if (auto path = str(chosen, "path"); path && !path->empty()) {
        if (!path->starts_with('/') && !path->starts_with('~') && cwd) *path = *cwd + "/" + *path;
        event.target = basename(*path);
        event.detail["path"] = JSON::s(*path);
    }
    if (auto query = str(chosen, "query")) event.detail["pattern"] = JSON::s(*query);
    if (parsed.size() >= 2) event.detail["files"] = JSON::n(double(parsed.size()));
}
