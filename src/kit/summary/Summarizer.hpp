#pragma once
#include "kit/store/Event.hpp"
#include "kit/summary/ParentLookup.hpp"
#include "kit/summary/SessionSummary.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class LocalCalendar;
class Store;

// Rule-made summaries of agent work, without a language model: command cards and the rule
// line of a stretch of events, the day's session segments, and session parents.
// Everything but `day` is static and pure (scratchParent reads one file head).
class Summarizer {
public:
    // The LLM's words for one summary, as cached in the store's summaries under the summary id.
    struct LLMOut {
        std::string line;
        std::optional<std::map<std::string, std::string>> cards;    // card id -> output text
        std::optional<std::map<std::string, std::string>> replies;  // reply event id -> text

        nlohmann::json toJSON() const;
        // "line" required, the maps may be missing or null; other keys ignored.
        [[nodiscard]] static std::optional<LLMOut> fromJSON(const nlohmann::json& value);
        // Absent when the text is no JSON or not an LLMOut.
        [[nodiscard]] static std::optional<LLMOut> fromText(std::string_view text);
        bool operator==(const LLMOut&) const = default;
    };

    // US dollars per million tokens.
    struct Price {
        double input;
        double cached;
        double output;
    };
    // Exact model names only: no prefix or partial match.
    static const std::map<std::string, Price, std::less<>> prices;

    // A local day: its segment summaries newest first, and each summary's events without usage.
    struct Day {
        std::vector<SessionSummary> blocks;
        std::map<std::string, std::vector<Event>> events;
    };

    // `parents` answers for sessions whose metadata names no parent; the default finds none.
    Summarizer(Store& store, const LocalCalendar& calendar, ParentLookup parents = {});

    Store& store() const { return store_; }
    const LocalCalendar& calendar() const { return calendar_; }

    // The summaries of the local day holding `date`: its start plus 86,400 s, every session cut
    // into segments, each dressed with usage, parent and cached LLM words. Reads the store only.
    Day day(Date date) const;

    // --- command cards and the rule line

    // The one-line result of a terminal event: test counts, an error line, or its last line.
    static std::string outputLine(const Event& event);
    // One card per run of consecutive "terminal" events with the same short command and status;
    // other events are skipped without ending a run.
    static std::vector<CommandCard> commandCards(const std::vector<Event>& events);
    // "ran 3 commands (1 failed), edited 2 files, ..."; may be empty. `counts`: events per type.
    static std::string ruleLine(const std::map<std::string, int64_t>& counts,
                                const std::vector<CommandCard>& cards, const std::vector<Event>& seg);

    // --- session segments

    // Cuts time-ordered events wherever one starts more than 1,800 s after the previous one
    // ended (or started, without an end).
    static std::vector<std::vector<Event>> split(std::vector<Event> events);
    // The summary of a non-empty segment, without usage, parent or cached words. `now` decides
    // whether the segment is still running.
    static SessionSummary summarize(const std::string& session, const std::vector<Event>& events,
                                    const JSONMap& meta, Date now);
    // Token sums, models, efforts and, without a cost from the metadata, the estimated cost.
    static void addUsage(SessionSummary& summary, const std::vector<Event>& usage);
    // Absent when any event's model is not priced, or the sum is not a finite number.
    static std::optional<double> estimateCost(const std::vector<Event>& usage);

    // --- session parents

    // The parent session of a scratch-pad transcript: a lower-case UUID before "-scratchpad"
    // or "/scratchpad" in the path, else in the file's first 4,096 bytes.
    static std::optional<std::string> scratchParent(const std::optional<std::string>& path);

private:
    Store& store_;
    const LocalCalendar& calendar_;
    ParentLookup parents_;
};
