#pragma once
#include "kit/Time.hpp"

#include <functional>
#include <optional>
#include <string>

// What the control tools, the status line and the panel need of the keep-awake lid session.
// Nothing here waits for the system: the session asks the power manager on a thread of its
// own, the readers get what is known now, and an answer comes later through `done`, on the
// main loop. Callable from any thread.
class KeepAwake {
public:
    virtual ~KeepAwake() = default;
    // Whether the one-time set-up that lets the session switch sleep off and on is done, as the
    // system last answered (false until it has). Each read has it asked again in the background.
    virtual bool canToggleSleep() = 0;
    // Why that is not known: the system has not answered yet, or cannot be reached, or does
    // not answer. Nothing once it answered.
    virtual std::optional<std::string> unknownBecause() const = 0;
    // The one-time set-up. The user may take minutes to answer; `done` gets whether it worked.
    virtual void installSudoers(std::function<void(bool installed)> done) = 0;
    // Asks whether the set-up is done and, when it is, starts a session (nothing happens while
    // one runs). `done` gets that answer: false when it is not done, nothing when the system
    // did not answer (the note says so).
    virtual void start(double hours, std::function<void(std::optional<bool> setUp)> done = {}) = 0;
    virtual void stop(const std::string& reason, std::function<void()> done = {}) = 0;
    virtual bool active() const = 0;
    virtual std::optional<Date> until() const = 0;
    // Why the session is in its state, for the user.
    virtual std::string note() const = 0;
};
