#pragma once
#include "core/capture/CaptureLog.hpp"
#include "kit/Event.hpp"
#include "kit/Time.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class Accessibility;
class AccessibleElement;
class Clock;
class Executor;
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
    const Paths& paths;
};

// Records what agents do in other applications: per-process bursts of accessibility changes
// and synthesised input become events of the shared vocabulary, attributed to the agent that
// drove them or merged into the action the agent logged itself.
class Capture {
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
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // Called after each capture event was stored. Set once, before records arrive.
    std::function<void()> onChange;

    // Bursts, on the executor.
    void add(std::int32_t pid, const Mutation& mutation);
    // The user's own input went to the process just now.
    void noteHuman(std::int32_t pid);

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
    // An attribute as capture keeps it: not empty, line feeds as blanks, at most 60 characters.
    static std::optional<std::string> attributeText(const std::optional<std::string>& value);

private:
    void scheduleFlush(std::int32_t pid);
    void close(Burst burst);
    void attributionJob(const Burst& burst, bool chat);
    bool chatActive();
    std::optional<std::string> windowTitle(std::int32_t pid);
    // The screenshot step: finishes the event and stores it.
    void shoot(Event event, const Burst& burst);
    // Runs `job` on the executor after `seconds` while this capture lives.
    void later(double seconds, std::function<void()> job);
    Date now() const;
    Date humanAt(std::int32_t pid) const;

    struct Chat {
        Date checked = Time::distantPast;
        bool active = false;
    };

    CaptureLayers layers_;
    CaptureLog log_;
    std::string claudeLog_;
    std::map<std::int32_t, Date> human_;
    std::map<std::int32_t, Burst> bursts_;
    Chat chat_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
