#pragma once
#include "core/capture/CaptureLog.hpp"
#include "core/daemon/Permissions.hpp"
#include "kit/store/Event.hpp"
#include "kit/time/Time.hpp"
#include "platform/process/Lifeline.hpp"
#include "platform/x11/Screen.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class Accessibility;
class AccessibleElement;
class Clock;
class Defaults;
class Executor;
class InputTap;
struct InputEvent;
struct RunningApplication;
class Paths;
class Redactor;
class Store;
class Workspace;

// What capture takes from the machine.
struct CaptureLayers {
    Store& store;
    const Redactor& redact;
    // Every capture record, timer and job runs here, one at a time.
    Executor& executor;
    const Clock& clock;
    Accessibility& accessibility;
    Workspace& workspace;
    InputTap& tap;
    Screen& screen;
    // Window pictures, their encoding and files: off the executor.
    Executor& shots;
    Defaults& defaults;
    const Paths& paths;
    // This process: its own input and windows are never recorded.
    std::int32_t self;
};

// Records what agents do in other applications: per-process bursts of accessibility changes
// and synthesised input become events of the shared vocabulary, attributed to the agent that
// drove them or merged into the action the agent logged itself.
class Capture final : public Permissions {
public:
    // One accessibility notification seen in an observed application.
    struct Change {
        Date ts;
        std::string note;  // "AXValueChanged", ...
        std::string role;  // "" when unreadable
        std::optional<std::string> label;
    };

    // One input event that another process synthesised.
    struct Synthetic {
        Date ts;
        std::string agent;
        std::string sender;
        std::string kind;  // "click", "key" or "scroll"
        std::optional<std::vector<double>> point;
        std::optional<std::string> label;
        std::optional<std::string> combo;
    };

    // What one process did in one stretch of activity.
    struct Burst {
        std::int32_t pid = 0;
        std::optional<std::string> bundle;
        std::optional<std::string> app;
        std::optional<std::string> window;
        Date start;
        Date last;
        bool humanBefore = false;  // the user's own input touched the process just before or during it
        bool humanApp = false;     // frontmost and touched by the user within the last 30 s
        std::vector<Change> changes;
        std::vector<Synthetic> synthetic;
    };

    using Mutation = std::function<void(Burst&)>;

    static constexpr std::string_view pending = "<pending>";
    static constexpr double quietSeconds = 0.8;
    static constexpr double attributionDelaySeconds = 1.5;

    explicit Capture(CaptureLayers layers);
    ~Capture() override;
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // Called after each capture event was stored. Set once, before records arrive.
    std::function<void()> onChange;

    // Observes the applications, starts the input tap and sets the status, adding what the
    // permissions now allow and undoing nothing. Any thread; the work runs on the executor.
    void start();
    // Any thread.
    Grants grants() const override;
    void request(const std::string& which) override;
    std::string status() const override;

    // The agent behind a process: it or one of its first eleven ancestors names one; "unknown".
    static std::string agent(const Workspace& workspace, std::int32_t pid);
    static std::optional<std::string> agentFor(const std::string& bundle, const std::vector<std::string>& names);
    static std::string procName(const Workspace& workspace, std::int32_t pid);
    // An agent's click, key or scroll as the tap saw it at `at`, its sender named at once (a tool
    // like xdotool leaves right after its input); nothing for the user's input, the program's
    // own or a move. Any thread.
    static std::optional<Synthetic> synthetic(const InputEvent& event, Date at, const Workspace& workspace,
                                              std::int32_t self);

    // Bursts, on the executor.
    void add(std::int32_t pid, const Mutation& mutation);
    // The user's own input went to the process just now.
    void noteHuman(std::int32_t pid);
    // When it last did (the distant past when never, or not within 30 s).
    Date humanAt(std::int32_t pid) const;

    static const std::set<std::string, std::less<>>& noisy();
    static const std::set<std::string, std::less<>>& textRoles();
    static const std::set<std::string, std::less<>>& controlRoles();

    static bool meaningful(const Burst& burst);
    // The Claude desktop chat drives the computer: its last keep-awake line holds the lock.
    static bool chatActive(std::string_view log);
    static std::optional<Event> attribute(const Burst& burst, const std::vector<Event>& logged, bool chatActive,
                                          const std::optional<std::string>& frame);
    static Event finish(Event event, const Burst& burst, const std::optional<std::string>& frame);

    // A role label in plain words: "AXButton 'Save'" -> "the 'Save' button"; absent for a
    // label without a word.
    static std::optional<std::string> words(std::string_view label);
    // "AXButton 'Save'": the element's role and the first text of it or its ancestors below
    // the window; a password field is never read.
    static std::string label(const AccessibleElement& element);
    static std::optional<std::string> focusLabel(const Burst& burst);
    // The picture's size in pixels: the window's points at the display's scale, at most 2000 wide.
    static std::pair<int, int> shotSize(double width, double height, double pixelsPerPoint);
    // The window to picture: of layer 0 and larger than 80 x 80; the one titled `title` (as
    // capture keeps titles), else the largest.
    static std::optional<Screen::Window> chooseWindow(const std::vector<Screen::Window>& windows,
                                                      const std::optional<std::string>& title);
    // A second picture is kept only in the shape of the agent's own frame ("w" x "h"), within 3 %.
    static bool keepsSecond(const JSONMap& detail, double width, double height);
    // A click point inside the window becomes relative to it, with the window's "w" and "h".
    static void placePoint(Event& event, const Screen::Window& frame);
    // "ax_" + epoch ms + "_" + pid + ".jpg"
    static std::string frameName(Date at, std::int32_t pid);

    // An attribute as capture keeps it: shown, not empty, at most 60 characters.
    static std::optional<std::string> attributeText(const std::optional<std::string>& value);
    // Another program's text as capture stores it: control characters as blanks, without the
    // bidirectional overrides and isolates that would make it read as some other text.
    static std::string shown(std::string_view text);

private:
    void startNow();
    void observe(const RunningApplication& application);
    void changed(std::int32_t pid, const std::string& note, const AccessibleElement& element);
    void tapped(const InputEvent& event, std::optional<Synthetic> record);
    void humanInput(const InputEvent& event);
    void setStatus(std::string text);

    void scheduleFlush(std::int32_t pid);
    void close(Burst burst);
    void attributionJob(const Burst& burst, bool chat);
    bool chatActive();
    std::optional<std::string> windowTitle(std::int32_t pid);
    // The screenshot step: a picture when one is wanted, then the event is stored.
    void shoot(Event event, const Burst& burst);
    bool wantsShot(const Burst& burst);
    // On the shots queue: the picture written to `path`; the window pictured.
    std::optional<Screen::Window> grab(const Burst& burst, const std::string& path);
    // Redacts, stores and announces; removes `file` when the store could not keep its name.
    void store(Event event, const std::optional<std::string>& file);
    void noteFocus(const AccessibleElement& element);
    // Runs `job` on the executor after `seconds` while this capture lives.
    void later(double seconds, std::function<void()> job);
    Date now() const;

    struct Chat {
        Date checked = Time::distantPast;
        bool active = false;
        bool unreadable = false;  // told once, until it is readable again
    };

    CaptureLayers layers_;
    CaptureLog log_;
    std::string claudeLog_;
    mutable std::mutex statusLock_;
    std::string status_ = "off";
    std::set<std::int32_t> observers_;
    std::set<std::int32_t> skipped_;  // applications that gave no accessibility answer yet
    bool watching_ = false;  // notifications, launches and exits are subscribed, once
    bool tapping_ = false;
    Date lastScroll_ = Time::distantPast;
    std::map<std::int32_t, Date> human_;
    std::map<std::int32_t, Burst> bursts_;
    std::map<std::int32_t, Date> lastFrame_;  // the last picture attempt per process, within 1 s
    bool secureFocus_ = false;                 // the last focus, anywhere, was a password field
    Chat chat_;
    // Ended first when capture goes: jobs left on the executor, the shots queue and the layers'
    // threads, which outlive it, do nothing after that, and one running holds it up.
    Lifeline life_;
};
