// Per-process bursts: open on the first record, close after a quiet spell, then attribution.
#include "core/capture/Capture.hpp"

#include "core/parsers/Frames.hpp"
#include "kit/store/Store.hpp"
#include "platform/Clock.hpp"
#include "platform/files/Paths.hpp"
#include "platform/process/Executor.hpp"
#include "platform/x11/Workspace.hpp"

namespace {

constexpr std::int64_t humanBeforeMs = 1500;  // input this close before the first record marks a burst
constexpr std::int64_t humanDuringMs = 300;   // input this close before any later record marks it
constexpr std::int64_t humanAppMs = 30'000;   // the user works in the frontmost app
constexpr std::int64_t loggedBeforeMs = 8000;
constexpr std::int64_t loggedAfterMs = 2000;

}  // namespace

Capture::Capture(CaptureLayers layers)
    : layers_(layers),
      log_(layers.paths.supportDir() + "/capture.log", layers.clock),
      claudeLog_(layers.paths.claudeDesktopDir() + "/logs/main.log") {}

Capture::~Capture() { life_.end(); }

const std::set<std::string, std::less<>>& Capture::noisy() {
    // Agent front ends, terminals and editors, whose own churn is not computer use, and this
    // program. Ids as the desktop gives them: the application id, else the window class (this
    // program's is "Vazezi Ruvuru", its instance "vazezi-ruvuru").
    static const std::set<std::string, std::less<>> ids{
        "com.anthropic.claudefordesktop", "com.openai.chat", "com.openai.codex", "com.apple.Terminal",
        "com.googlecode.iterm2", "dev.warp.Warp-Stable", "com.mitchellh.ghostty", "com.microsoft.VSCode",
        "com.todesktop.230313mzl4w4u92", "com.apple.dt.Xcode", "com.revedozovez.companion",
        // Linux
        "claude-desktop", "Claude", "codex", "org.gnome.Terminal", "org.gnome.Console", "org.kde.konsole",
        "konsole", "kitty", "xterm", "XTerm", "Alacritty", "org.wezfurlong.wezterm", "dev.warp.Warp", "code",
        "Code", "code-oss", "codium", "VSCodium", "cursor", "Cursor", "Vazezi Ruvuru", "vazezi-ruvuru"};
    return ids;
}

const std::set<std::string, std::less<>>& Capture::textRoles() {
    static const std::set<std::string, std::less<>> roles{"AXTextArea", "AXTextField", "AXComboBox", "AXSearchField"};
    return roles;
}

const std::set<std::string, std::less<>>& Capture::controlRoles() {
    static const std::set<std::string, std::less<>> roles{"AXButton",   "AXCheckBox",   "AXRadioButton", "AXPopUpButton",
                                                          "AXMenuItem", "AXMenuButton", "AXTab"};
    return roles;
}

Date Capture::now() const { return Date{layers_.clock.nowMs()}; }

Date Capture::humanAt(std::int32_t pid) const {
    auto found = human_.find(pid);
    return found == human_.end() ? Time::distantPast : found->second;
}

void Capture::noteHuman(std::int32_t pid) {
    const Date at = now();
    // Only the last 30 s are ever read; older entries would pile up as pids come and go.
    std::erase_if(human_, [&](const auto& entry) { return at.ms - entry.second.ms >= humanAppMs; });
    human_[pid] = at;
}

void Capture::later(double seconds, std::function<void()> job) {
    layers_.executor.postAfter(seconds, life_.guard(std::move(job)));
}

void Capture::add(std::int32_t pid, const Mutation& mutation) {
    const Date at = now();
    auto found = bursts_.find(pid);
    const bool opened = found == bursts_.end();
    if (opened) {
        Burst burst;
        burst.pid = pid;
        if (auto application = layers_.workspace.application(pid)) {
            burst.bundle = application->id;
            if (application->name) burst.app = shown(*application->name);
        }
        burst.start = at;
        burst.humanBefore = at.ms - humanAt(pid).ms < humanBeforeMs;
        found = bursts_.emplace(pid, std::move(burst)).first;
    }
    Burst& burst = found->second;
    burst.last = at;
    if (at.ms - humanAt(pid).ms < humanDuringMs) burst.humanBefore = true;
    mutation(burst);
    if (opened) scheduleFlush(pid);
}

void Capture::scheduleFlush(std::int32_t pid) {
    later(quietSeconds, [this, pid] {
        auto found = bursts_.find(pid);
        if (found == bursts_.end()) return;
        if (now().ms - found->second.last.ms < std::int64_t(quietSeconds * 1000)) return scheduleFlush(pid);
        Burst burst = std::move(found->second);
        bursts_.erase(found);
        close(std::move(burst));
    });
}

bool Capture::meaningful(const Burst& burst) {
    if (!burst.synthetic.empty()) return true;
    for (const Change& change : burst.changes) {
        if (change.note == "AXFocusedUIElementChanged" || change.note == "AXWindowCreated" ||
            change.note == "AXMenuItemSelected")
            return true;
        if (change.note == "AXSelectedTextChanged" && textRoles().contains(change.role)) return true;
        if (change.note == "AXValueChanged" && (controlRoles().contains(change.role) || textRoles().contains(change.role)))
            return true;
    }
    return false;
}

void Capture::close(Burst burst) {
    if (burst.humanBefore && burst.synthetic.empty()) return;  // the user did this
    if (!meaningful(burst)) return;
    // The companion itself by its process as well, since its windows may carry any id.
    if (burst.pid == layers_.self || noisy().contains(burst.bundle.value_or(""))) return;
    burst.window = windowTitle(burst.pid);
    burst.humanApp = layers_.workspace.frontmost() == burst.pid && now().ms - humanAt(burst.pid).ms < humanAppMs;
    const bool chat = chatActive();
    later(attributionDelaySeconds, [this, burst = std::move(burst), chat] { attributionJob(burst, chat); });
}

// Late enough that the agent's own log line for this action has been read into the store.
void Capture::attributionJob(const Burst& burst, bool chat) {
    const auto logged = layers_.store.events(Date{burst.start.ms - loggedBeforeMs}, Date{burst.last.ms + loggedAfterMs});
    auto event = attribute(burst, logged, chat, std::string(pending));
    if (!event) return;
    log_.write("capture: " + burst.app.value_or("?") + " " + event->type + " by " + event->agent);
    shoot(std::move(*event), burst);
}
