#pragma once
#include "platform/files/UniqueFd.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The system's power manager as the keep-awake lid session needs it: sleep inhibitors, the lid
// switch, the session's lock state and backlight, and sleep notifications. Every query is
// bounded in time; a manager that does not answer reads as absent, false or refused. Callbacks
// are posted to the executor the layer was given: the lid session's.
class Power {
public:
    struct Inhibitor {
        std::string what;  // kinds joined by ":" ("sleep", "handle-lid-switch", "idle", ...)
        std::string who;
        std::string why;
        std::string mode;  // "block" or "delay"
        std::uint32_t uid = 0;
        std::uint32_t pid = 0;
    };
    struct Permission {
        std::optional<bool> allowed;  // nothing when it could not be asked
        std::string unknownBecause;   // then why, for the user
    };

    virtual ~Power() = default;
    // An inhibitor lock, held exactly as long as the descriptor stays open; none when refused.
    // The descriptor is close-on-exec, so no child keeps the lock after its owner lets it go.
    virtual UniqueFd inhibit(const std::string& what, const std::string& who, const std::string& why,
                             const std::string& mode) = 0;
    // Every inhibitor lock now held on the system.
    virtual std::optional<std::vector<Inhibitor>> inhibitors() = 0;
    // What closing the lid does ("suspend", "ignore", ...).
    virtual std::optional<std::string> handleLidSwitch() = 0;
    // Whether this process may take block locks of sleep, the lid switch and idle, without
    // asking the user.
    virtual Permission mayInhibit() = 0;
    // The same question, with the desktop's authentication agent free to ask the user, which may
    // take minutes: it returns at once and `answered` runs later.
    virtual void askToInhibit(std::function<void(bool allowed)> answered) = 0;
    virtual std::optional<bool> lidClosed() = 0;
    // The lock state of this process's session, else of the user's display session.
    virtual std::optional<bool> locked() = 0;
    // Sets the named backlight ("/sys/class/backlight" entry) through the user's session.
    [[nodiscard]] virtual bool setBrightness(const std::string& backlight, std::uint32_t value) = 0;
    // `sleeping` runs with true before the system sleeps (the system waits for it to return) and
    // with false once it woke.
    virtual void onSleep(std::function<void(bool sleeping)> sleeping) = 0;
};
