#pragma once
#include "core/drift/DriftRecords.hpp"
#include "kit/redact/Redactor.hpp"
#include "kit/time/Time.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

class Clock;
class Paths;

// The drift scan: everything the system knows how to read (Claude Code and Claude desktop
// transcripts and session index files, Codex rollouts and Codex's two databases), written
// since a point in time, condensed per source into counts and the field paths of each record
// kind with the JSON types seen there. Reads only; nothing in the resident process runs it.
namespace Drift {

// "null", "bool", "number", "string", "array" or "object".
std::string type(const nlohmann::json& value);
// Whether the parser takes fields from records of this kind.
bool read(std::string_view source, std::string_view kind);
// Whether the parser does not recognise this kind.
bool unknown(std::string_view source, std::string_view kind);

// A tool's result kept beside a record, with the tool's name.
using Result = std::pair<nlohmann::json, std::string>;
// Field path to the type names seen there in one record.
using FieldTypes = std::map<std::string, std::set<std::string>>;

// One scan; filled by one thread.
class Scan {
public:
    Scan(Date since, Redactor redact);

    Sources out;
    Date since;
    std::string sinceTS;                       // `since` as a timestamp text
    std::map<std::string, std::string> names;  // key to itself when plain, else "*"

    // Counts one record of a kind into its source, walking it (and its result) when the
    // parser reads or does not recognise the kind. The kind is kept as `kindName` gives it.
    void add(const std::string& source, const std::string& kind, const std::optional<std::string>& version,
             const nlohmann::json& record, const std::optional<Result>& result);
    // Records the value's type under its path (not for the record itself) and walks into it,
    // down to depth 7, unless it is opaque.
    void walk(const nlohmann::json& value, const std::string& path, int depth, FieldTypes& into, bool opaque);
    // A list element's tag ("text", "tool_use:Bash", "tool_use:mcp", …), or nothing.
    std::optional<std::string> tag(const nlohmann::json& element);
    // The key itself when plain, else "*"; judged once per scan.
    const std::string& name(const std::string& text);
    // A record kind with each "/"-separated part the log gave under the key rule, so that a
    // kind shaped like a token or an identifier is "*" as such a key is. "?" (the record named
    // no kind) and the prefix "item:" are the scan's own and stay.
    std::string kindName(std::string_view kind);
    // Whether the record's "timestamp" text sorts before the window.
    bool old(const nlohmann::json& record) const;

    // One transcript, rollout or session index file; Codex's folder with its databases.
    void claude(const std::string& file);
    void codex(const std::string& file);
    void index(const std::string& file);
    void codexDB(const std::string& dir);
    // The log roots, the desktop session index files, then Codex's databases.
    void all(const ::Paths& paths);

private:
    Redactor redact_;
};

// The last `days` days of everything under the user's folders, by source. Empty when the
// window cannot be formed (days not finite or out of the clock's range).
Sources scan(double days, const ::Paths& paths, const Redactor& redact, const Clock& clock);

}  // namespace Drift
