// Counting one record: its kind's questions, the field walk and the names it gives.
#include "core/drift/DriftPlain.hpp"
#include "core/drift/DriftScan.hpp"

#include "core/codexdb/CodexDB.hpp"
#include "core/parsers/ClaudeParser.hpp"
#include "core/parsers/CodexParser.hpp"

#include <array>

namespace Drift {

namespace {

constexpr int maxDepth = 7;
constexpr std::size_t maxKeys = 64;

// Their values are never walked into.
bool opaqueKey(std::string_view key) {
    static constexpr std::array<std::string_view, 7> keys = {
        "arguments", "structuredContent", "_meta", "input_schema", "inputSchema", "schema", "parameters"};
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// The known MCP servers whose tools name their own tags; tried in this order.
constexpr std::array<std::string_view, 4> toolPrefixes = {"mcp__computer-use__", "mcp__remote-devices__computer",
                                                         "mcp__claude-in-chrome__", "mcp__Claude_Browser__"};

std::string_view beforeSlash(std::string_view kind) { return kind.substr(0, kind.find('/')); }

std::string_view trimUnderscores(std::string_view text) {
    while (!text.empty() && text.front() == '_') text.remove_prefix(1);
    while (!text.empty() && text.back() == '_') text.remove_suffix(1);
    return text;
}

}  // namespace

std::string type(const nlohmann::json& value) {
    if (value.is_null()) return "null";
    if (value.is_boolean()) return "bool";
    if (value.is_number()) return "number";
    if (value.is_string()) return "string";
    if (value.is_array()) return "array";
    return "object";
}

bool read(std::string_view source, std::string_view kind) {
    if (kind == "session-index") return true;
    if (kind.starts_with("item:")) return CodexDB::read().contains(kind.substr(5));
    if (source == "codex") return CodexParser::read().contains(kind);
    return ClaudeParser::read().contains(beforeSlash(kind));
}

bool unknown(std::string_view source, std::string_view kind) {
    if (kind == "session-index" || kind.starts_with("table:")) return false;
    if (kind.starts_with("item:")) return !CodexDB::known().contains(kind.substr(5));
    if (source == "codex") return !CodexParser::known().contains(kind);
    return !ClaudeParser::known().contains(beforeSlash(kind));
}

Scan::Scan(Date since_, Redactor redact) : since(since_), sinceTS(Time::string(since_)), redact_(std::move(redact)) {}

void Scan::add(const std::string& source, const std::string& rawKind, const std::optional<std::string>& version,
               const nlohmann::json& record, const std::optional<Result>& result) {
    // Every kind the parsers know is plain, so the questions get the same answer for either.
    const std::string kind = kindName(rawKind);
    FieldTypes paths;
    if (read(source, kind) || unknown(source, kind)) {
        if (result) {
            const bool opaque = result->second == "?" || result->second == "mcp";
            walk(result->first, "toolUseResult<" + result->second + ">", 1, paths, opaque);
        }
        walk(record, "", 0, paths, false);
    }
    auto& counted = out[source];
    ++counted.records;
    if (version) ++counted.versions[*version];
    auto& entry = counted.kinds[kind];
    ++entry.n;
    for (const auto& [path, types] : paths) entry.fields[path].add(types);
}

void Scan::walk(const nlohmann::json& value, const std::string& path, int depth, FieldTypes& into, bool opaque) {
    if (!path.empty()) {
        into[path].insert(type(value));
        if (opaque) return;
    }
    if (depth > maxDepth) return;
    if (value.is_object()) {
        const bool many = value.size() > maxKeys;
        for (const auto& [key, child] : value.items()) {
            static const std::string star = "*";
            const std::string& childName = many ? star : name(key);
            const bool childOpaque =
                childName == "*" || opaqueKey(key) || (key == "input" && path.ends_with("<tool_use:mcp>"));
            walk(child, path.empty() ? childName : path + "." + childName, depth + 1, into, childOpaque);
        }
    } else if (value.is_array()) {
        for (const auto& element : value) {
            const auto elementTag = element.is_object() ? tag(element) : std::nullopt;
            walk(element, path + "[]" + (elementTag ? "<" + *elementTag + ">" : ""), depth + 1, into, false);
        }
    }
}

std::optional<std::string> Scan::tag(const nlohmann::json& element) {
    const auto found = element.find("type");
    if (found == element.end() || !found->is_string()) return std::nullopt;
    const auto& elementType = found->get_ref<const std::string&>();
    if (name(elementType) != elementType) return std::nullopt;
    if (elementType != "tool_use") return elementType;
    const auto tool = element.find("name");
    if (tool == element.end() || !tool->is_string()) return "tool_use";
    const auto& toolName = tool->get_ref<const std::string&>();
    if (toolName.find("__") == std::string::npos) return "tool_use:" + name(toolName);
    for (const auto prefix : toolPrefixes)
        if (toolName.starts_with(prefix)) return "tool_use:" + std::string(trimUnderscores(prefix));
    return "tool_use:mcp";
}

const std::string& Scan::name(const std::string& text) {
    auto found = names.find(text);
    if (found == names.end()) found = names.emplace(text, plain(text, redact_) ? text : "*").first;
    return found->second;
}

std::string Scan::kindName(std::string_view kind) {
    constexpr std::string_view item = "item:";
    std::string named;
    if (kind.starts_with(item)) {
        named = item;
        kind.remove_prefix(item.size());
    }
    for (std::size_t start = 0;;) {
        const std::size_t slash = kind.find('/', start);
        const std::string part(kind.substr(start, slash - start));
        named += part == "?" ? part : name(part);
        if (slash == std::string_view::npos) return named;
        named += '/';
        start = slash + 1;
    }
}

bool Scan::old(const nlohmann::json& record) const {
    const auto found = record.find("timestamp");
    return found != record.end() && found->is_string() && found->get_ref<const std::string&>() < sinceTS;
}

}  // namespace Drift
