#pragma once
#include "core/parsers/AppNames.hpp"
#include "core/parsers/ParseOut.hpp"
#include "kit/redact/Redactor.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Reads one Claude Code or Claude desktop transcript, record by record, into events and
// session metadata (never drops). One object per transcript file, fed the file's records in
// order from one thread; it remembers open tool calls, the sessions whose start it has
// reported and the screen elements the last accessibility summary listed.
class ClaudeParser {
public:
    // What every transcript parser of one ingester shares.
    struct Context {
        std::string home;       // for "~" in image paths that tools name
        std::string framesDir;  // `Frames::dir`, where result screenshots are saved
        AppNames& appNames;
        Redactor redact;  // scrubs every text before it is cut to its length
    };

    using Kinds = std::set<std::string, std::less<>>;

    // `path` decides the agent of records that do not name their entry point: "claude-cowork"
    // inside "local-agent-mode-sessions", else "claude-code".
    ClaudeParser(std::string_view path, Context context);

    // One decoded record (a JSON object) of the transcript, in file order.
    ParseOut feed(const nlohmann::json& record);

    // The record's "type", or "?" when it has none.
    static std::string kind(const nlohmann::json& record);
    // Every record kind the system knows, and the ones whose fields `feed` reads.
    static const Kinds& known();
    static const Kinds& read();

    // The agent of a record, from its "entrypoint".
    std::string agent(const nlohmann::json& record) const;
    const std::string& defaultAgent() const { return defaultAgent_; }

    // What the user typed in a user message: without reminder and attachment blocks and
    // without image source lines, trimmed. Read where it lies when nothing is taken out, else
    // made in `edited`.
    static std::string_view userWords(std::string_view text, std::string& edited);

private:
    // One record with the values every event made from it needs.
    struct Record {
        const nlohmann::json& json;
        std::string type;
        std::string session;
        std::string ts;
        std::string id;  // "uuid", else the timestamp
        std::string agent;
        std::optional<std::string> turn;    // "promptId"
        std::optional<std::string> parent;  // "agent-" + "agentId" of a sidechain record
    };

    // An open call: what its result needs of it.
    struct ToolCall {
        std::string name;
        nlohmann::json actions;  // the input's "actions", the steps of a batch
    };

    // The screen as the last accessibility summary of a session described it.
    struct ScreenElements {
        std::map<int64_t, std::vector<double>> centers;
        std::optional<double> w;
        std::optional<double> h;
    };

    Record recordOf(const nlohmann::json& json, std::string type) const;
    Event newEvent(const Record& record, std::string type, std::string status, std::string ref) const;
    Event linkedEvent(const Record& record, std::string type, std::string status, std::string ref) const;

    // Transcript records.
    void titleMeta(const Record& record, ParseOut& out) const;
    void costMeta(const Record& record, ParseOut& out) const;
    void prLink(const Record& record, ParseOut& out) const;
    void system(const Record& record, ParseOut& out) const;
    void conversation(const Record& record, ParseOut& out);
    std::optional<Event> usageEvent(const Record& record, const nlohmann::json& message, const std::string& model) const;
    std::vector<Event> message(const Record& record);
    std::optional<Event> prompt(const Record& record, std::string_view text) const;
    std::optional<Event> turnEnd(const Record& record) const;

    // Tool calls and results.
    // The non-empty pieces of a tool name split at "__", and the last of them ("" for none).
    static std::vector<std::string> toolNamePieces(std::string_view name);
    static std::string lastToolNamePiece(std::string_view name);
    std::vector<Event> toolUse(const Record& record, const nlohmann::json& block);
    std::vector<Event> computerUseCall(const Record& record, Event base, const std::string& id,
                                       const std::string& name, const nlohmann::json& input) const;
    std::vector<Event> browserCall(const Record& record, Event base, const std::string& id,
                                   const std::string& name, const nlohmann::json& input) const;
    std::vector<Event> toolResult(const Record& record, const nlohmann::json& block);
    std::vector<Event> computerUseBatchResult(const Record& record, const Event& base,
                                              const std::optional<ToolCall>& call, const nlohmann::json& parts,
                                              std::string_view text);

    // Computer-use actions.
    Event gui(const Record& record, std::string ref, std::optional<std::string> parent, std::string_view action,
              const nlohmann::json& input, std::optional<std::string> bundle, std::optional<std::string> app,
              std::optional<std::string_view> name) const;
    void clickDetail(const Record& record, std::string_view action, const nlohmann::json& input, Event& event) const;
    std::vector<Event> batchResults(const Record& record, const std::string& id, const nlohmann::json& blocks) const;
    void apply(Event& gui, std::string_view text) const;
    static void coordFrame(Event& event, std::string_view text);
    void rememberAX(const std::string& session, std::string_view text);
    std::optional<std::string> saveImage(const nlohmann::json& blocks, std::string_view ref) const;

    Context context_;
    std::string defaultAgent_;
    std::unordered_map<std::string, ToolCall> tools_;
    std::unordered_set<std::string> seen_;
    std::unordered_map<std::string, ScreenElements> ax_;
};
