#pragma once
#include "kit/Time.hpp"

#include <functional>
#include <optional>
#include <string>

// What the control tools and the status line need of the keep-awake lid session.
class KeepAwake {
public:
    virtual ~KeepAwake() = default;
    // The one-time set-up that lets the session switch sleep off and on has been done.
    virtual bool canToggleSleep() const = 0;
    // The one-time set-up. The user may take minutes to answer, so it returns at once and
    // `done` runs later on the main loop with whether it worked.
    virtual void installSudoers(std::function<void(bool installed)> done) = 0;
    virtual void start(double hours) = 0;
    virtual void stop(const std::string& reason) = 0;
    virtual bool active() const = 0;
    virtual std::optional<Date> until() const = 0;
    // Why the session is in its state, for the user.
    virtual std::string note() const = 0;
};
