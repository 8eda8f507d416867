#pragma once
#include "core/parsers/ClaudeParser.hpp"
#include "core/parsers/ParseOut.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

// The two log formats: Claude transcripts (Claude Code and the desktop app) and Codex rollouts.
enum class LogFamily { claude, codex };

// The parser of one log file, fed its records in file order.
class RecordParser {
public:
    virtual ~RecordParser() = default;
    virtual ParseOut feed(const nlohmann::json& record) = 0;
};

// Makes the parser of a file the first time the ingester reads one of its records.
using ParserMaker = std::function<std::unique_ptr<RecordParser>(LogFamily family, const std::string& path)>;

// The agents' real parsers.
ParserMaker agentParsers(ClaudeParser::Context claude, std::string home);

// The family a path belongs to: Codex for anything in a ".codex" folder or named "rollout-".
LogFamily familyOf(std::string_view path);
// A record's kind as its family names kinds, and whether that family knows it.
std::string kindOf(LogFamily family, const nlohmann::json& record);
bool knownKind(LogFamily family, std::string_view kind);
