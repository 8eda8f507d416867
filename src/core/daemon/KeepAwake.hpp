#pragma once
#include "kit/time/Time.hpp"

#include <functional>
#include <optional>
#include <string>

// What the control tools, the status line and the panel need of the keep-awake lid session.
// Nothing here waits for the system: the session asks the power manager on a thread of its
// own, the readers get what is known now, and an answer comes later through `done`, on the
// main loop. Callable from any thread.
class KeepAwake {
public:
    // Whether the one-time set-up that lets the session switch sleep off and on is done;
    // nothing while that is not known, and then why: the system has not answered yet, cannot
    // be reached, or does not answer.
    struct SetUp {
        std::optional<bool> done;
        std::string unknownBecause;
        bool operator==(const SetUp&) const = default;
    };
    // What a start came to: whether the set-up is done (nothing when the system did not
    // answer), the end of the session that runs and the note, as they stood when it was done.
    struct Started {
        std::optional<bool> setUp;
        std::optional<Date> until;
        std::string note;
    };

    virtual ~KeepAwake() = default;
    // The set-up as the system last answered, in one read; each read has it asked again in
    // the background.
    virtual SetUp setUpState() = 0;
    // Asks the system whether the set-up is done; `done` gets the answer.
    virtual void askSetUp(std::function<void(SetUp)> done) = 0;
    // The one-time set-up. The user may take minutes to answer; `done` gets whether it worked.
    virtual void installSudoers(std::function<void(bool installed)> done) = 0;
    // Asks whether the set-up is done and, when it is, starts a session (nothing happens while
    // one runs); when it is not, or the system did not answer, the note says so.
    virtual void start(double hours, std::function<void(Started)> done = {}) = 0;
    virtual void stop(const std::string& reason, std::function<void()> done = {}) = 0;
    virtual bool active() const = 0;
    virtual std::optional<Date> until() const = 0;
    // Why the session is in its state, for the user.
    virtual std::string note() const = 0;
};
