#pragma once
#include "core/parsers/ParseOut.hpp"
#include "kit/redact/Redactor.hpp"
#include "kit/store/Event.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Reads one Codex rollout file, record by record in file order, into events and session
// metadata. One object per file; Codex's database reader also makes one per thread and pass,
// sets `session`, `agent`, `turn` and `parent` itself and uses the item builders.
//
// A tool call and its output arrive as two records sharing a call id: the call makes a
// "running" event and the output a "tool" event under the same ref, which the store merges.
class CodexParser {
public:
    // One change of a file-change item: path, kind ("add", "delete", "update", ...) and diff.
    struct Change {
        std::string path;
        std::string kind;
        std::string diff;
    };

    // `home` replaces a leading "~" in the image paths of items; `redact` scrubs every text
    // before it is cut to its length.
    CodexParser(std::string home, Redactor redact);

    std::string session;
    std::string agent = "codex-cli";
    std::optional<std::string> turn;
    std::optional<std::string> parent;  // "agent-" + own session id in a sub-agent's rollout

    // The events, metadata and withdrawals of one decoded record; never fails.
    [[nodiscard]] ParseOut feed(const nlohmann::json& record);

    // "type", or "?", then "/" and the payload's "type" when it has one.
    static std::string kind(const nlohmann::json& record);
    // The record kinds this parser knows (some make nothing), and those whose fields it reads.
    static const std::set<std::string, std::less<>>& known();
    static const std::set<std::string, std::less<>>& read();

    // Tool calls and their outputs.
    [[nodiscard]] Event functionCall(const std::string& ts, const nlohmann::json& payload) const;
    [[nodiscard]] Event customToolCall(const std::string& ts, const nlohmann::json& payload);
    [[nodiscard]] Event customOutput(const std::string& ts, const std::string& ref,
                                     const std::vector<std::string>& parts) const;
    // A text as one part; a list of objects as their "text" texts; anything else none.
    static std::vector<std::string> outputParts(const nlohmann::json& value);
    [[nodiscard]] static Event patchEvent(Event event, std::string_view patch);

    // Completed items of a turn.
    [[nodiscard]] std::optional<Event> item(const std::string& ts, const nlohmann::json& payload) const;
    // One file-edit event for the changes; none when there are none.
    [[nodiscard]] std::optional<Event> fileChange(const std::string& ts,
                                                  const std::optional<std::string>& end,
                                                  const std::string& id,
                                                  const std::vector<Change>& changes, bool failed) const;
    // Makes a command event a "file_read" when every parsed sub-command (a list of objects)
    // only reads, lists or searches files.
    static void asRead(Event& event, const nlohmann::json& parsed, const std::optional<std::string>& cwd);

    // An event of this parser: its agent, session, turn and parent, source "codex-jsonl".
    [[nodiscard]] Event event(const std::string& ts, std::string type, std::string status,
                              std::string ref) const;
    // `path` with a leading "~" meaning the user's home folder.
    [[nodiscard]] std::string expandHome(std::string_view path) const;
    const Redactor& redact() const { return redact_; }

private:
    ParseOut sessionMeta(const nlohmann::json& payload);
    ParseOut turnContext(const nlohmann::json& payload);
    ParseOut tokenCount(const std::string& ts, const nlohmann::json& payload);
    ParseOut functionCallRecord(const std::string& ts, const nlohmann::json& payload);
    ParseOut functionOutput(const std::string& ts, const nlohmann::json& payload);
    ParseOut commandEnd(const std::string& ts, const nlohmann::json& payload);
    ParseOut customCall(const std::string& ts, const nlohmann::json& payload);
    ParseOut customCallOutput(const std::string& ts, const nlohmann::json& payload);
    ParseOut itemCompleted(const std::string& ts, const nlohmann::json& payload);
    ParseOut taskComplete(const std::string& ts, const nlohmann::json& payload) const;
    Event replCall(Event call, const nlohmann::json& args) const;
    // The call made a shell command: the command text, its short form and its category.
    Event shellCommand(Event call, const std::string& command) const;
    // Exit code and output of an exec_command call's answer, when it says them.
    void shellOutput(Event& result, std::string_view text);

    std::string home_;
    Redactor redact_;
    std::optional<std::string> openExec_;  // the apply-patch or exec call awaiting its item
    std::set<std::string, std::less<>> skipped_;  // web calls whose outputs are ignored
    std::map<std::string, std::string, std::less<>> execItem_;  // call id -> completed item id
    std::set<std::string, std::less<>> openCommands_;  // exec_command calls whose exit is to come
    std::optional<std::string> model_;
    std::optional<std::string> effort_;
    double historyStart_ = 0;  // a sub-agent's copy of its parent's history lies below
    // Codex writes each token count twice with the same running totals; the repeat adds nothing.
    std::optional<nlohmann::json> lastTotal_;
};
