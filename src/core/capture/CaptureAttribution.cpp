// What a closed burst becomes: the agent's own logged action, enriched, or a new event.
#include "core/capture/Capture.hpp"

#include <algorithm>
#include <array>

namespace {

const std::set<std::string, std::less<>> guiTypes{"click", "type", "key", "scroll", "drag", "app_open"};
constexpr std::array typingRoles{"AXTextArea", "AXTextField", "AXSearchField", "AXComboBox"};
const char* const dot = " \u00b7 ";

std::optional<Event> reuse(const Capture::Burst& burst, const std::vector<Event>& logged,
                           const std::optional<std::string>& frame) {
    for (auto it = logged.rbegin(); it != logged.rend(); ++it) {
        const Event& found = *it;
        if (!guiTypes.contains(found.type) || found.bundle != burst.bundle || found.agent == "claude-chat" ||
            found.src.kind == "macos")
            continue;
        Event event(found.ts, found.agent, found.session, found.type, found.status, std::nullopt, found.src);
        for (const char* key : {"w", "h"})
            if (auto value = found.detail.find(key); value != found.detail.end()) event.detail[key] = value->second;
        if (burst.window) event.detail["window"] = JSON::s(*burst.window);
        // Both fields taken: a shot would name a file the merge drops.
        if (!found.frame) event.frame = frame;
        else if (!found.frame_hi) event.frame_hi = frame;
        return event;
    }
    return std::nullopt;
}

std::optional<std::string> typingTarget(const Capture::Burst& burst) {
    for (const char* role : typingRoles)
        for (const Capture::Change& change : burst.changes)
            if (change.note == "AXValueChanged" && change.role == role && change.label) return change.label;
    return std::nullopt;
}

}  // namespace

std::optional<Event> Capture::attribute(const Burst& burst, const std::vector<Event>& logged, bool chatActive,
                                        const std::optional<std::string>& frame) {
    if (auto reused = reuse(burst, logged, frame)) return reused;

    Event event(Time::string(burst.start), "", "", "", "ok", std::nullopt,
                Src{"macos", "ax|" + std::to_string(burst.pid) + "|" + std::to_string(burst.start.ms)});
    event.end_ts = Time::string(burst.last);

    if (!burst.synthetic.empty()) {
        const Synthetic& first = burst.synthetic.front();
        event.agent = first.agent;
        event.session = "macos-" + first.agent;
        event.type = first.kind;
        const bool plainTyping = first.kind == "key" && std::all_of(burst.synthetic.begin(), burst.synthetic.end(),
                                                                    [](const Synthetic& record) {
                                                                        return record.kind == "key" && !record.combo;
                                                                    });
        if (plainTyping) {
            event.type = "type";
            event.detail["chars"] = JSON::n(double(burst.synthetic.size()));
        } else if (first.combo) {
            event.detail["combo"] = JSON::s(*first.combo);
        }
        event.point = first.point;
        event.target = first.label ? first.label : focusLabel(burst);
        event.detail["via"] = JSON::s("cgevent");
        event.detail["sender"] = JSON::s(first.sender);
        return finish(std::move(event), burst, frame);
    }

    if (!chatActive || burst.humanApp) return std::nullopt;
    event.agent = "claude-chat";
    event.session = "claude-chat";
    event.type = "click";
    const bool typing = std::any_of(burst.changes.begin(), burst.changes.end(), [](const Change& change) {
        return change.note == "AXValueChanged" && textRoles().contains(change.role);
    });
    const bool opened = std::any_of(burst.changes.begin(), burst.changes.end(),
                                    [](const Change& change) { return change.note == "AXWindowCreated"; });
    if (typing) {
        event.type = "type";
        event.target = typingTarget(burst);
    } else if (!opened) {
        event.target = focusLabel(burst);
    } else {
        event.type = "app_open";
        if (burst.window) event.target = "AXWindow '" + *burst.window + "'";
    }
    event.detail["via"] = JSON::s("ax");
    event.detail["changes"] = JSON::n(double(burst.changes.size()));
    return finish(std::move(event), burst, frame);
}

Event Capture::finish(Event event, const Burst& burst, const std::optional<std::string>& frame) {
    const std::string app = burst.app.value_or("an app");
    const std::optional<std::string> said = event.target ? words(*event.target) : std::nullopt;
    if (event.type == "type") {
        event.title = "Typed in " + said.value_or("a text field") + dot + app;
    } else if (event.type == "key") {
        event.title = "Pressed " + textAt(event.detail, "combo").value_or("a key") + dot + app;
    } else if (event.type == "scroll") {
        event.title = std::string("Scrolled") + dot + app;
    } else if (event.type == "app_open") {
        event.title = "Opened " + (burst.window ? "window '" + *burst.window + "'" : std::string("a window")) + dot + app;
    } else {
        event.title = "Clicked " + said.value_or("in the window") + dot + app;
    }
    event.app = burst.app;
    event.bundle = burst.bundle;
    event.frame = frame;
    if (burst.window) event.detail["window"] = JSON::s(*burst.window);
    return event;
}
