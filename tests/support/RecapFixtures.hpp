#pragma once
#include "kit/store/Event.hpp"
#include "kit/summary/SessionSummary.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// One-line builders of the day recap's inputs, with designated initialisers:
//   Fixture::event({.type = "prompt", .ts = "2025-10-26T09:00:00.000Z", .detail = {{"text", JSON::s("hi")}}})
//   Fixture::card({.command = "npm test", .status = "error", .output = "1 failed"})
//   Fixture::summary({.session = "a", .start = "...", .end = "...", .cards = {...}})
namespace Fixture {

struct EventSpec {
    std::string type = "message";
    std::string ts = "2025-10-26T09:00:00.000Z";
    std::string session = "s1";
    std::string agent = "claude-code";
    std::string status = "ok";
    JSONMap detail = {};
    std::optional<std::string> parent = {};
    std::optional<std::string> app = {};
    std::optional<std::string> bundle = {};
    std::optional<std::string> target = {};
    std::optional<std::string> frame = {};
    std::string id = {};  // empty: "e" and a running number
};
Event event(EventSpec spec);
// A "terminal" event of a command with its output tail.
Event terminal(const std::string& command, const std::string& output = "", const std::string& status = "ok",
               const std::string& ts = "2025-10-26T09:00:00.000Z", const std::string& session = "s1");

struct CardSpec {
    std::string command;
    std::string status = "ok";
    std::string ts = "2025-10-26T09:00:00.000Z";
    std::string category = {};  // empty: commandCategory(command)
    std::string output = {};
    std::int64_t repeats = 1;
    std::string full = {};  // empty: the command
    std::string id = {};    // empty: "c" and a running number
};
CommandCard card(CardSpec spec);

struct SummarySpec {
    std::string session = "s1";
    std::string agent = "claude-code";
    std::string title = "Work";
    std::string start = "2025-10-26T09:00:00.000Z";
    std::string end = "2025-10-26T10:00:00.000Z";
    std::optional<std::string> cwd_label = {};
    std::vector<CommandCard> cards = {};
    std::map<std::string, std::int64_t> counts = {};
    std::optional<double> cost_usd = {};
    std::optional<bool> cost_estimated = {};
};
SessionSummary summary(SummarySpec spec);

// Where each item is, as the recap's readers take their lists.
template <class T>
std::vector<const T*> pointers(const std::vector<T>& items) {
    std::vector<const T*> out;
    for (const T& item : items) out.push_back(&item);
    return out;
}

}  // namespace Fixture
