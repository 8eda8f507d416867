#include "kit/notify/Notifier.hpp"

#include "kit/store/Store.hpp"
#include "kit/summary/Summarizer.hpp"
#include "kit/text/Clip.hpp"
#include "kit/time/LocalCalendar.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <map>

namespace {

constexpr std::int64_t windowBackMs = 900'000;
constexpr std::int64_t windowAheadMs = 60'000;
constexpr std::int64_t waitingAfterMs = 30'000;
constexpr std::size_t whatLimit = 140;

constexpr std::array<std::string_view, 6> toolLikeTypes = {"terminal", "tool", "file_edit", "click", "type", "key"};

bool isTurnEnd(const Event& event) {
    return event.type == "session" && textAt(event.detail, "op") == "turn_end";
}

bool isToolLike(const Event& event) {
    return std::find(toolLikeTypes.begin(), toolLikeTypes.end(), event.type) != toolLikeTypes.end();
}

bool endedBadly(const std::string& status) { return status == "error" || status == "interrupted"; }

std::string oneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return clip(text, whatLimit);
}

// Whether a running call has waited on the user long enough to be worth a note.
bool isDueWaiting(const Event& event, Date now) {
    if (event.status != "running" || event.type == "terminal" || event.parent) return false;
    const std::string tool = textAt(event.detail, "name").value_or(event.target.value_or(""));
    if (Notifier::askTools.count(tool)) return true;
    if (Notifier::longTools.count(tool)) return false;
    if (event.agent.rfind("codex", 0) == 0) return false;
    return now.ms - event.start().ms > waitingAfterMs;
}

}  // namespace

const std::set<std::string, std::less<>> Notifier::askTools = {"AskUserQuestion", "ExitPlanMode"};
const std::set<std::string, std::less<>> Notifier::longTools = {"Task", "Agent"};

nlohmann::ordered_json Notifier::Note::toJSON() const {
    return {{"kind", kind}, {"title", title}, {"body", body}, {"session", session}};
}

std::optional<Notifier::Note> Notifier::Note::fromJSON(const nlohmann::json& value) {
    Note note;
    const std::pair<const char*, std::string*> fields[] = {
        {"kind", &note.kind}, {"title", &note.title}, {"body", &note.body}, {"session", &note.session}};
    for (const auto& [key, field] : fields) {
        if (!value.is_object() || !value.contains(key) || !value[key].is_string()) return std::nullopt;
        *field = value[key].get<std::string>();
    }
    return note;
}

Notifier::Notifier(Store& store, const LocalCalendar& calendar) : store_(store), calendar_(calendar) {}

std::string Notifier::agentName(std::string_view agent) {
    static const std::map<std::string, std::string, std::less<>> names = {
        {"claude-code", "Claude Code"}, {"claude-desktop", "Claude Desktop"}, {"claude-cowork", "Claude Cowork"},
        {"claude-chat", "Claude"},      {"codex-desktop", "Codex"},           {"codex-cli", "Codex CLI"},
    };
    const auto found = names.find(agent);
    return found == names.end() ? "Agent" : found->second;
}

std::string Notifier::dayKey(Date date) const { return calendar_.dayKey(date); }

std::vector<Notifier::Note> Notifier::check(Date now) {
    std::vector<Note> notes;
    for (const Event& event : store_.events(Date{now.ms - windowBackMs}, Date{now.ms + windowAheadMs})) {
        if (isTurnEnd(event)) {
            if (seen_.insert(event.id).second && primed_) notes.push_back(finished(event));
            continue;
        }
        if (!isDueWaiting(event, now)) continue;
        if (!seen_.insert("in:" + event.id).second || !primed_) continue;
        notes.push_back(note("input", event, "needs input", event.title.value_or(event.target.value_or("waiting for you"))));
    }
    primed_ = true;
    return notes;
}

Notifier::Note Notifier::finished(const Event& end) {
    std::vector<Event> upTo;
    for (Event& event : store_.events(end.session))
        if (event.ts <= end.ts) upTo.push_back(std::move(event));

    const Event* previous = nullptr;
    for (const Event& event : upTo)
        if (event.id != end.id && isTurnEnd(event)) previous = &event;
    std::vector<Event> turn;
    for (const Event& event : upTo)
        if (!previous || event.start() > previous->start()) turn.push_back(event);

    const Event* lastTool = nullptr;
    const Event* lastMessage = nullptr;
    for (const Event& event : turn) {
        if (isToolLike(event) && event.status != "running") lastTool = &event;
        if (event.type == "message") lastMessage = &event;
    }
    const bool failed = endedBadly(end.status) || (lastTool && endedBadly(lastTool->status));
    const std::string kind = failed ? "failed" : "finished";

    std::string what;
    if (auto text = textAt(end.detail, "text")) {
        what = oneLine(*text);
    } else if (auto said = lastMessage ? textAt(lastMessage->detail, "text") : std::nullopt) {
        what = oneLine(*said);
    } else {
        std::map<std::string, int64_t> counts;
        for (const Event& event : turn) ++counts[event.type];
        what = Summarizer::ruleLine(counts, Summarizer::commandCards(turn), turn);
    }
    return note(kind, end, kind, what);
}

Notifier::Note Notifier::note(const std::string& kind, const Event& event, const std::string& verb,
                              const std::string& what) {
    const JSONMap meta = store_.meta(event.session);
    std::string label = "session";
    for (const char* key : {"title", "ai_title", "cwd_label"}) {
        if (auto text = textAt(meta, key)) {
            label = *text;
            break;
        }
    }
    return {kind, agentName(event.agent) + " " + verb, label + " \u00B7 " + what, event.session};
}
