#pragma once
#include "kit/store/Event.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class LocalCalendar;
class Store;

// Short notes for the paired phone from the store's recent events: "finished" or "failed" when
// an agent's turn ends, "input" when an agent waits on a tool call that needs the user. Each
// event makes at most one note, and the first check only learns what is already there, so a
// fresh start does not repeat the last quarter of an hour. Not thread-safe: one caller.
class Notifier {
public:
    struct Note {
        std::string kind;  // "finished", "failed" or "input"
        std::string title;
        std::string body;
        std::string session;

        // {"kind","title","body","session"} in this order.
        nlohmann::ordered_json toJSON() const;
        // Absent unless all four keys hold texts.
        static std::optional<Note> fromJSON(const nlohmann::json& value);
        bool operator==(const Note&) const = default;
    };

    // Tools that wait for the user (noted at once) and tools that run long by nature (never).
    static const std::set<std::string, std::less<>> askTools;
    static const std::set<std::string, std::less<>> longTools;

    Notifier(Store& store, const LocalCalendar& calendar);

    // The notes due at `now`, in the order of the events that caused them.
    std::vector<Note> check(Date now);

    // "Claude Code", "Codex CLI", ...; "Agent" for a key it does not know.
    static std::string agentName(std::string_view agent);
    // The one formatter of day keys ("yyyy-MM-dd" in the user's zone) and its use.
    const LocalCalendar& dayFormat() const { return calendar_; }
    std::string dayKey(Date date) const;

private:
    Note finished(const Event& end);
    Note note(const std::string& kind, const Event& event, const std::string& verb, const std::string& what);

    Store& store_;
    const LocalCalendar& calendar_;
    std::set<std::string> seen_;  // turn-end ids and "in:" + waiting ids
    bool primed_ = false;
};
