#pragma once
#include "core/parsers/CodexParser.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>

// Events that the rollout's completed items ("CommandExecution") and the database's thread
// items ("commandExecution") both make. One item seen in both places must give one event with
// one ref, so the store merges the two observations.
namespace CodexItems {

// The "text" of each content object, joined with line feeds and trimmed; empty unless the
// content is a list of objects.
std::string contentText(const nlohmann::json& content);

// A prompt of at most `limit` characters; none when empty or injected context ("<...").
std::optional<Event> prompt(const CodexParser& parser, const std::string& start,
                            const std::string& id, const std::string& text, std::size_t limit);
// An agent message; none when empty.
std::optional<Event> message(const CodexParser& parser, const std::string& start,
                             const std::string& id, const std::string& text,
                             const std::optional<std::string>& phase);
// A shell command: status from the failed flag and the exit code, the short command as target,
// the "command" and "exit_code" details.
Event command(const CodexParser& parser, const std::string& start,
              const std::optional<std::string>& end, const std::string& id,
              const std::string& command, double exitCode, bool failed);
// "error" for an MCP call that failed or whose result says it is an error, else "ok".
std::string mcpStatus(const nlohmann::json& item);
Event webSearch(const CodexParser& parser, const std::string& start,
                const std::optional<std::string>& end, const std::string& id, const std::string& query);
Event imageView(const CodexParser& parser, const std::string& start, const std::string& id,
                const std::optional<std::string>& path);
Event compaction(const CodexParser& parser, const std::string& start, const std::string& id);

}  // namespace CodexItems
