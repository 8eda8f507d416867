#pragma once
#include "core/parsers/CodexParser.hpp"
#include "kit/Event.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>

// Reader of Codex's own SQLite history.
class CodexDB {
public:
    // One thread item (the camel-case "item_json" of Codex's history) as at most one event,
    // with the refs the rollout parser gives the same item. Reads the parser's agent, session,
    // turn and parent; changes nothing.
    [[nodiscard]] static std::optional<Event> event(const CodexParser& parser, const nlohmann::json& item,
                                                    const std::string& start,
                                                    const std::optional<std::string>& end);
    // The item types `event` maps, and those plus the known types that make nothing.
    static const std::set<std::string, std::less<>>& read();
    static const std::set<std::string, std::less<>>& known();
};
