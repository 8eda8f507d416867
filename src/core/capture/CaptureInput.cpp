// The input side: permissions, observed applications, the input tap and the agent of a process.
#include "core/capture/Capture.hpp"

#include "platform/Clock.hpp"
#include "platform/dbus/Accessibility.hpp"
#include "platform/files/Defaults.hpp"
#include "platform/process/Executor.hpp"
#include "platform/x11/InputTap.hpp"
#include "platform/x11/Workspace.hpp"

#include <nlohmann/json.hpp>

namespace {

constexpr int noteKinds = 6;
constexpr int agentWalk = 12;               // the process and up to eleven ancestors
constexpr std::int64_t scrollQuietMs = 300;  // one hardware scroll looked at per 0.3 s

std::string statusFor(const Permissions::Grants& grants) {
    if (!grants.ax) return "needs Accessibility";
    if (!grants.input) return "on (no Input Monitoring: agent clicks not attributed)";
    if (!grants.screen) return "on (no Screen Recording: no keyframes)";
    return "on";
}

}  // namespace

Permissions::Grants Capture::grants() const {
    if (layers_.workspace.unavailable()) return {};
    return {layers_.accessibility.enabled(), layers_.tap.available(), true};
}

void Capture::request(const std::string& which) {
    // Off the caller's thread: switching may wait seconds for the desktop to start its service.
    if (which == "ax")
        layers_.executor.post(life_.guard([this] { layers_.accessibility.enable(); }));
    // Input and the screen need no asking on X11; the request is remembered all the same.
    (void)layers_.defaults.set("permission.asked." + which, true);
}

// While the desktop's accessibility service keeps capture waiting, that is its state.
std::string Capture::status() const {
    std::lock_guard lock(statusLock_);
    if (status_.starts_with("off")) return status_;
    if (auto why = layers_.accessibility.waiting()) return "waiting for the accessibility bus (" + *why + ")";
    return status_;
}

void Capture::setStatus(std::string text) {
    std::lock_guard lock(statusLock_);
    status_ = std::move(text);
}

void Capture::start() {
    layers_.executor.post(life_.guard([this] { startNow(); }));
}

void Capture::startNow() {
    if (auto reason = layers_.workspace.unavailable()) {
        setStatus("off (" + *reason + ")");
        log_.write("capture: " + status());
        return;
    }
    const Grants granted = grants();
    if (granted.ax && observers_.empty()) {
        if (!watching_) {
            layers_.accessibility.listen(
                life_.guard([this](std::int32_t pid, const std::string& note, const AccessibleElement& element) {
                    changed(pid, note, element);
                }),
                // Those that gave no answer while the bus was not joined yet.
                life_.guard([this] {
                    for (const RunningApplication& application : layers_.workspace.running()) observe(application);
                }));
        }
        for (const RunningApplication& application : layers_.workspace.running()) observe(application);
        if (!watching_) {
            layers_.workspace.watch(
                life_.guard([this](const RunningApplication& application) {
                    layers_.executor.post(life_.guard([this, application] { observe(application); }));
                }),
                life_.guard([this](std::int32_t pid) {
                    layers_.executor.post(life_.guard([this, pid] {
                        observers_.erase(pid);
                        skipped_.erase(pid);
                    }));
                }));
            watching_ = true;
        }
    }
    if (granted.input && !tapping_) {
        // On the tap's thread, which may outlast this capture.
        tapping_ = layers_.tap.start(life_.guard([this](const InputEvent& event) {
            auto record = synthetic(event, now(), layers_.workspace, layers_.self);
            layers_.executor.post(life_.guard([this, event, record = std::move(record)] { tapped(event, record); }));
        }));
    }
    setStatus(statusFor(granted));
    log_.write("capture: " + status() + " (observing " + std::to_string(observers_.size()) + " apps, tap " +
               (tapping_ ? "on" : "off") + ")");
}

void Capture::observe(const RunningApplication& application) {
    if (!application.regular) return;
    if (observers_.contains(application.pid) || application.pid == layers_.self ||
        noisy().contains(application.id.value_or("")))
        return;
    const std::string name = application.name.value_or("?");
    if (!layers_.accessibility.answers(application.pid)) {
        log_.write("capture: skip " + name + " (no AX answer)");
        skipped_.insert(application.pid);
        return;
    }
    skipped_.erase(application.pid);
    log_.write("capture: observe " + name + " (" + std::to_string(layers_.accessibility.notes()) + "/" +
               std::to_string(noteKinds) + " notes)");
    observers_.insert(application.pid);
}

void Capture::changed(std::int32_t pid, const std::string& note, const AccessibleElement& element) {
    if (note == "AXFocusedUIElementChanged") noteFocus(element);
    // An application whose first window came before its accessibility: it has joined now.
    if (skipped_.erase(pid))
        if (auto application = layers_.workspace.application(pid)) observe(*application);
    if (!observers_.contains(pid)) return;
    Change change{now(), note, attributeText(element.role()).value_or(""), label(element)};
    add(pid, [&](Burst& burst) { burst.changes.push_back(std::move(change)); });
}

std::optional<Capture::Synthetic> Capture::synthetic(const InputEvent& event, Date at, const Workspace& workspace,
                                                     std::int32_t self) {
    using Type = InputEvent::Type;
    if (!event.synthetic || event.sender == 0 || event.sender == self || event.type == Type::moved ||
        event.type == Type::dragged)
        return std::nullopt;
    const char* kind = event.type == Type::keyDown ? "key" : event.type == Type::scroll ? "scroll" : "click";
    return Synthetic{at, agent(workspace, event.sender), procName(workspace, event.sender), kind};
}

void Capture::tapped(const InputEvent& event, std::optional<Synthetic> record) {
    using Type = InputEvent::Type;
    if (!event.synthetic || event.sender == 0) return humanInput(event);
    if (!record) return;  // the program's own input, or a synthetic move

    std::int32_t target = 0;
    std::unique_ptr<AccessibleElement> element;
    if (event.type == Type::keyDown) {
        target = layers_.workspace.frontmost().value_or(0);
    } else {
        auto hit = layers_.accessibility.hitTest(event.x, event.y);
        target = hit.pid;
        element = std::move(hit.element);
    }
    // The companion's own windows are never observed, whatever the desktop calls them.
    if (target == layers_.self) return;
    if (target == 0) {
        // An agent's action lost: nothing was frontmost, or no application there answered in time.
        // While the accessibility bus is away the status says so, and no click could be placed.
        if (event.type == Type::keyDown || !layers_.accessibility.waiting())
            log_.write("capture: a " + record->kind + " by " + record->agent + " (" + record->sender +
                       ") was not kept: no application was found where it went");
        return;
    }

    if (event.type == Type::keyDown) {
        std::string combo;
        for (auto [held, name] : {std::pair{event.cmd, "cmd"}, std::pair{event.ctrl, "ctrl"}, std::pair{event.alt, "alt"}})
            if (held) combo += std::string(name) + "+";
        const std::string characters = shown(event.characters);
        if (!combo.empty()) record->combo = combo + (characters.empty() ? "?" : characters);
    } else {
        record->point = std::vector<double>{event.x, event.y};
        if (element) record->label = label(*element);
        // Some applications (Electron, Java, Qt) send no focus note: a click into a password field
        // counts as its focus. Only the application's own note clears it.
        if (element && element->secure()) secureFocus_ = true;
    }
    add(target, [&](Burst& burst) { burst.synthetic.push_back(std::move(*record)); });
}

void Capture::humanInput(const InputEvent& event) {
    using Type = InputEvent::Type;
    std::optional<std::int32_t> pid;
    switch (event.type) {
    case Type::keyDown:
        pid = layers_.workspace.frontmost();
        break;
    case Type::scroll:
        if (now().ms - lastScroll_.ms <= scrollQuietMs) return;
        lastScroll_ = now();
        pid = layers_.workspace.windowOwner(event.x, event.y);
        break;
    case Type::leftDown:
    case Type::rightDown:
    case Type::dragged:
        pid = layers_.workspace.windowOwner(event.x, event.y);
        break;
    case Type::moved:
        break;
    }
    if (pid) noteHuman(*pid);
}

std::optional<std::string> Capture::agentFor(const std::string& bundle, const std::vector<std::string>& names) {
    if (bundle.starts_with("com.anthropic.claude")) return "claude-desktop";
    if (bundle.starts_with("com.openai.")) return "codex-desktop";
    for (const std::string& name : names) {
        if (name == "claude") return "claude-code";
        if (name == "codex") return "codex-cli";
    }
    return std::nullopt;
}

std::string Capture::agent(const Workspace& workspace, std::int32_t pid) {
    // One look at the desktop for the whole walk: each look asks the display server for every window.
    const auto applications = workspace.running();
    for (int looked = 0; looked < agentWalk && pid > 1; ++looked) {
        const auto application = std::find_if(applications.begin(), applications.end(),
                                              [pid](const RunningApplication& running) { return running.pid == pid; });
        const std::string bundle = application != applications.end() && application->id ? *application->id : "";
        if (auto found = agentFor(bundle, workspace.processNames(pid))) return *found;
        pid = workspace.parent(pid);
    }
    return "unknown";
}

std::string Capture::procName(const Workspace& workspace, std::int32_t pid) {
    const auto names = workspace.processNames(pid);
    const std::string name = names.empty() ? "" : shown(names.front());
    return name.empty() ? "pid" + std::to_string(pid) : name;
}
