#include "core/parsers/ClaudeParser.hpp"

#include "core/parsers/RecordFields.hpp"
#include "kit/json/JsonAccess.hpp"
#include "kit/text/Clip.hpp"
#include "kit/text/PathText.hpp"
#include "kit/text/Text.hpp"
#include "platform/formats/Utf8.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr const char* sourceKind = "cc-jsonl";

bool startsWithAny(std::string_view text, std::initializer_list<std::string_view> prefixes) {
    for (const auto prefix : prefixes)
        if (text.starts_with(prefix)) return true;
    return false;
}

// Skips tabs and space separators, the white space that is not a line break.
std::string_view withoutLeadingBlanks(std::string_view line) {
    std::size_t at = 0;
    while (at < line.size()) {
        std::size_t next = at;
        UChar32 c;
        U8_NEXT(line.data(), next, line.size(), c);
        if (c != '\t' && u_charType(c) != U_SPACE_SEPARATOR) break;
        at = next;
    }
    return line.substr(at);
}

// The PR number as a title shows it: whole, and 0 when it is missing or absurd.
int64_t prNumber(std::optional<double> number) {
    if (!number || !std::isfinite(*number) || std::fabs(*number) >= 1'000'000'000) return 0;
    return int64_t(*number);
}

// The text of a message's content: the text itself, or its text blocks run together.
std::string turnText(const nlohmann::json& content) {
    if (auto text = strView(content)) return std::string(*text);
    std::vector<std::string_view> texts;
    if (isListOfObjects(content))
        for (const auto& block : content)
            if (str(block, "type") == "text")
                if (auto text = strView(block, "text")) texts.push_back(*text);
    return joined(texts, "");
}

// Takes out every block that a search for
// <(system-reminder|preview-annotation-context|attached-files)>[\s\S]*?</\1> finds, from the
// left, each to the first closing tag of its name; in the text itself, since a pasted text
// can be huge. Where each name's next closing tag lies is kept, so that opening tags left
// open do not each look through the rest of the text again.
void removeTaggedBlocks(std::string& text) {
    struct Tag {
        std::string_view name;
        std::string_view close;
        bool looked = false;
        std::size_t next = 0;  // where the closing tag looked for last lies, or npos
    };
    Tag tags[] = {{"system-reminder", "</system-reminder>"},
                  {"preview-annotation-context", "</preview-annotation-context>"},
                  {"attached-files", "</attached-files>"}};
    const std::string_view whole = text;
    std::size_t kept = 0;  // the text before this is final
    std::size_t from = 0;  // where the bytes not yet moved start
    for (std::size_t at = whole.find('<'); at != std::string_view::npos; at = whole.find('<', at + 1)) {
        const std::string_view after = whole.substr(at + 1);
        for (Tag& tag : tags) {
            if (!after.starts_with(tag.name) || !after.substr(tag.name.size()).starts_with('>')) continue;
            const std::size_t body = at + tag.name.size() + 2;
            // The places looked from only grow, so a closing tag found stays the first one
            // until it is passed, and none found stays none.
            if (!tag.looked || (tag.next != std::string_view::npos && tag.next < body)) {
                tag.next = whole.find(tag.close, body);
                tag.looked = true;
            }
            if (tag.next == std::string_view::npos) break;
            std::memmove(text.data() + kept, whole.data() + from, at - from);
            kept += at - from;
            from = tag.next + tag.close.size();
            at = from - 1;
            break;
        }
    }
    std::memmove(text.data() + kept, whole.data() + from, whole.size() - from);
    text.resize(kept + whole.size() - from);
}

// Whether the text may hold a tagged block or an image line to take out (yes when unsure).
bool mayHoldLeftOut(std::string_view text) {
    return text.find("[Image: source:") != std::string_view::npos ||
           text.find("<system-reminder>") != std::string_view::npos ||
           text.find("<preview-annotation-context>") != std::string_view::npos ||
           text.find("<attached-files>") != std::string_view::npos;
}

}  // namespace

ClaudeParser::ClaudeParser(std::string_view path, Context context)
    : context_(std::move(context)),
      defaultAgent_(path.find("local-agent-mode-sessions") != std::string_view::npos ? "claude-cowork"
                                                                                     : "claude-code") {}

const ClaudeParser::Kinds& ClaudeParser::known() {
    static const Kinds kinds{
        "ai-title", "custom-title", "agent-name", "cost-state", "pr-link", "system", "user", "assistant",
        "summary", "attachment", "last-prompt", "atis-latch", "mode", "permission-mode", "api-request",
        "api-request-blob", "api-request-shape", "api-response", "api-error", "queue-operation",
        "file-history-snapshot", "file-history-delta", "dev-mods", "frame-link", "artifact-autoreact-ledger",
        "artifact-comment-monitor", "relocated", "progress", "tool-result", "custom-command", "thinking",
        "permission-request", "permission-response", "session-tag", "stream-event", "session-owner",
        "tools-used"};
    return kinds;
}

const ClaudeParser::Kinds& ClaudeParser::read() {
    static const Kinds kinds{"ai-title", "custom-title", "agent-name", "cost-state",
                             "pr-link",  "system",       "user",       "assistant"};
    return kinds;
}

std::string ClaudeParser::kind(const nlohmann::json& record) {
    return str(record, "type").value_or("?");
}

std::string ClaudeParser::agent(const nlohmann::json& record) const {
    const auto entry = str(record, "entrypoint");
    if (entry == "claude-desktop") return "claude-desktop";
    if (entry == "local-agent") return "claude-cowork";
    if (entry == "cli" || entry == "sdk-cli") return "claude-code";
    return defaultAgent_;
}

ClaudeParser::Record ClaudeParser::recordOf(const nlohmann::json& json, std::string type) const {
    Record record{json, std::move(type), str(json, "sessionId").value_or(""),
                  str(json, "timestamp").value_or(""), {}, agent(json), str(json, "promptId"), {}};
    record.id = str(json, "uuid").value_or(record.ts);
    const auto agentId = str(json, "agentId");
    if (isTrue(member(json, "isSidechain")) && agentId) record.parent = "agent-" + *agentId;
    return record;
}

Event ClaudeParser::newEvent(const Record& record, std::string type, std::string status, std::string ref) const {
    return Event(record.ts, record.agent, record.session, std::move(type), std::move(status), std::nullopt,
                 Src{sourceKind, std::move(ref)});
}

Event ClaudeParser::linkedEvent(const Record& record, std::string type, std::string status, std::string ref) const {
    Event event = newEvent(record, std::move(type), std::move(status), std::move(ref));
    event.turn = record.turn;
    event.parent = record.parent;
    return event;
}

ParseOut ClaudeParser::feed(const nlohmann::json& json) {
    ParseOut out;
    auto type = str(json, "type");
    if (!type) return out;
    const Record record = recordOf(json, std::move(*type));
    if (record.type == "ai-title" || record.type == "custom-title" || record.type == "agent-name")
        titleMeta(record, out);
    else if (record.type == "cost-state")
        costMeta(record, out);
    else if (record.type == "pr-link")
        prLink(record, out);
    else if (record.type == "system")
        system(record, out);
    else if (record.type == "user" || record.type == "assistant")
        conversation(record, out);
    return out;
}

void ClaudeParser::titleMeta(const Record& record, ParseOut& out) const {
    static const std::map<std::string, std::pair<std::string, std::string>, std::less<>> keys{
        {"ai-title", {"aiTitle", "ai_title"}},
        {"custom-title", {"customTitle", "title"}},
        {"agent-name", {"agentName", "agent_name"}}};
    const auto& [recordKey, metaKey] = keys.find(record.type)->second;
    if (auto title = str(record.json, recordKey))
        out.meta.push_back({record.session, {{metaKey, JSON::s(std::move(*title))}}});
}

void ClaudeParser::costMeta(const Record& record, ParseOut& out) const {
    JSONMap fields;
    for (const auto& [recordKey, metaKey] : {std::pair{"totalCostUSD", "cost_usd"},
                                             std::pair{"totalLinesAdded", "lines_added"},
                                             std::pair{"totalLinesRemoved", "lines_removed"}})
        if (auto number = num(record.json, recordKey)) fields[metaKey] = JSON::n(*number);
    out.meta.push_back({record.session, std::move(fields)});
}

void ClaudeParser::prLink(const Record& record, ParseOut& out) const {
    const auto url = str(record.json, "prUrl");
    if (!url) return;
    const int64_t number = prNumber(num(record.json, "prNumber"));
    Event event(record.ts, defaultAgent_, record.session, "git", "ok", "Opened PR #" + std::to_string(number),
                Src{sourceKind, "pr:" + *url});
    event.detail = {{"op", JSON::s("pr")}, {"pr_url", JSON::s(*url)}};
    out.events.push_back(std::move(event));
}

void ClaudeParser::system(const Record& record, ParseOut& out) const {
    const auto subtype = str(record.json, "subtype");
    if (subtype == "turn_duration" && record.agent == "claude-code") {
        Event event = newEvent(record, "session", "ok", "turn:" + record.id);
        event.detail["op"] = JSON::s("turn_end");
        if (auto duration = num(record.json, "durationMs")) event.detail["duration_ms"] = JSON::n(*duration);
        out.events.push_back(std::move(event));
    } else if (subtype == "compact_boundary") {
        Event event = newEvent(record, "session", "ok", "compact:" + record.ts);
        event.detail["op"] = JSON::s("compact");
        out.events.push_back(std::move(event));
    }
}

void ClaudeParser::conversation(const Record& record, ParseOut& out) {
    if (!record.session.empty() && seen_.insert(record.session).second) {
        JSONMap start{{"agent", JSON::s(record.agent)}};
        if (auto cwd = str(record.json, "cwd")) {
            start["cwd_label"] = JSON::s(basename(*cwd));
            start["cwd"] = JSON::s(std::move(*cwd));
        }
        if (auto version = str(record.json, "version")) start["version"] = JSON::s(std::move(*version));
        if (auto branch = str(record.json, "gitBranch")) start["branch"] = JSON::s(std::move(*branch));
        out.meta.push_back({record.session, std::move(start)});
    }

    const nlohmann::json& message = member(record.json, "message");
    const auto model = str(message, "model");
    if (record.type == "assistant" && model && *model != "<synthetic>") {
        out.meta.push_back({record.session, {{"model", JSON::s(*model)}}});
        if (auto usage = usageEvent(record, message, *model)) out.events.push_back(std::move(*usage));
    }

    for (auto& event : this->message(record)) out.events.push_back(std::move(event));
    if (auto end = turnEnd(record)) out.events.push_back(std::move(*end));
}

std::optional<Event> ClaudeParser::usageEvent(const Record& record, const nlohmann::json& message,
                                              const std::string& model) const {
    const auto messageId = str(message, "id");
    const nlohmann::json& usage = member(message, "usage");
    if (!messageId || !usage.is_object()) return std::nullopt;
    const auto count = [&usage](std::string_view key) { return num(usage, key).value_or(0); };
    const double in = count("input_tokens") + count("cache_creation_input_tokens");
    if (!std::isfinite(in)) return std::nullopt;  // a sum past every number could never be stored
    Event event = linkedEvent(record, "usage", "ok", "usage:" + *messageId);
    event.detail = {{"in", JSON::n(in)},
                    {"cache", JSON::n(count("cache_read_input_tokens"))},
                    {"out", JSON::n(count("output_tokens"))},
                    {"model", JSON::s(model)}};
    if (auto effort = str(record.json, "effort")) event.detail["effort"] = JSON::s(std::move(*effort));
    return event;
}

std::vector<Event> ClaudeParser::message(const Record& record) {
    const nlohmann::json& message = member(record.json, "message");
    if (!message.is_object()) return {};
    const bool user = record.type == "user";
    if (user && (isTrue(member(record.json, "isMeta")) || isTrue(member(record.json, "isCompactSummary")))) return {};

    const nlohmann::json& content = member(message, "content");
    if (auto text = strView(content)) {
        if (!user) return {};
        auto event = prompt(record, *text);
        return event ? std::vector<Event>{std::move(*event)} : std::vector<Event>{};
    }
    if (!isListOfObjects(content)) return {};

    std::vector<Event> events;
    std::vector<std::string_view> texts;
    for (const auto& block : content) {
        const auto type = str(block, "type");
        if (type == "text") {
            if (auto text = strView(block, "text")) texts.push_back(*text);
        } else if (type == "tool_use") {
            for (auto& event : toolUse(record, block)) events.push_back(std::move(event));
        } else if (type == "tool_result") {
            for (auto& event : toolResult(record, block)) events.push_back(std::move(event));
        }
    }

    // One text, the usual case, is read where it lies.
    const std::string joinedTexts = texts.size() == 1 ? std::string() : joined(texts, "\n");
    const std::string_view all = texts.size() == 1 ? texts.front() : std::string_view(joinedTexts);
    const bool valid = Utf8::valid(all);
    const std::string repaired = valid ? std::string() : Text::trim(all);
    const std::string_view words = valid ? Text::trimmedValid(all) : std::string_view(repaired);
    if (words.empty()) return events;
    if (user) {
        if (auto event = prompt(record, words)) events.push_back(std::move(*event));
    } else {
        Event event = linkedEvent(record, "message", "ok", "msg:" + record.id);
        event.detail["text"] = JSON::s(context_.redact.clip(words, 600));
        events.push_back(std::move(event));
    }
    return events;
}

std::optional<Event> ClaudeParser::prompt(const Record& record, std::string_view text) const {
    std::string edited;
    const std::string_view words = userWords(text, edited);
    if (words.empty() || startsWithAny(words, {"<", "[Request interrupted", "Caveat:"})) return std::nullopt;
    Event event = linkedEvent(record, "prompt", "ok", "prompt:" + record.id);
    event.detail["text"] = JSON::s(context_.redact.clip(words, 2000));
    return event;
}

std::string_view ClaudeParser::userWords(std::string_view whole, std::string& text) {
    // Most texts hold nothing to take out: a pasted one, however long, is not copied.
    if (Utf8::valid(whole) && !mayHoldLeftOut(whole)) return Text::trimmedValid(whole);
    text.assign(whole);
    removeTaggedBlocks(text);
    // The lines kept are moved down over those left out, each after a line feed but the first.
    std::size_t kept = 0;
    bool any = false;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line(text.data() + at, end - at);
        if (!withoutLeadingBlanks(line).starts_with("[Image: source:")) {
            if (any) text[kept++] = '\n';
            std::memmove(text.data() + kept, line.data(), line.size());
            kept += line.size();
            any = true;
        }
        at = end + 1;
    }
    text.resize(kept);
    Text::trimInPlace(text);
    return text;
}

std::optional<Event> ClaudeParser::turnEnd(const Record& record) const {
    if (record.agent == "claude-code" || isTrue(member(record.json, "isSidechain"))) return std::nullopt;
    const nlohmann::json& message = member(record.json, "message");
    if (!message.is_object()) return std::nullopt;
    const std::string text = turnText(member(message, "content"));

    if (record.type == "assistant") {
        const auto stop = str(message, "stop_reason").value_or("");
        if (stop != "end_turn" && stop != "stop_sequence" && stop != "max_tokens" && stop != "refusal")
            return std::nullopt;
        const std::string status = isTrue(member(record.json, "isApiErrorMessage")) ? "error" : "ok";
        Event event = linkedEvent(record, "session", status,
                                  "turn:" + str(message, "id").value_or(record.id));
        event.detail["op"] = JSON::s("turn_end");
        if (!text.empty()) event.detail["text"] = JSON::s(context_.redact.clip(text, 600));
        return event;
    }
    if (!text.starts_with("[Request interrupted")) return std::nullopt;
    Event event = linkedEvent(record, "session", "interrupted", "turn:" + record.id);
    event.detail["op"] = JSON::s("turn_end");
    return event;
}
