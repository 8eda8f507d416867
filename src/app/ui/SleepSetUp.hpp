#pragma once
#include "app/ui/PanelContext.hpp"

#include <QPointer>

#include <functional>
#include <optional>
#include <string>

class QWidget;

// Keep awake's one-time set-up as a page shows it: whether it is done (asked of the system once,
// when the page is made), whether a set-up runs (the desktop may be prompting; a press meanwhile
// does nothing), and why the last one did not work. What a set-up came to is said.
class SleepSetUp {
public:
    struct State {
        std::optional<bool> ready;           // nothing until the system first answered
        bool busy = false;                   // a set-up runs
        std::optional<std::string> failure;  // the note on the last set-up that did not work
        bool operator==(const State&) const = default;
    };

    // `changed` runs after each change, on the main loop, for as long as `owner` lives; what a
    // set-up came to is then said from `owner` while it shows.
    SleepSetUp(PanelContext& context, QWidget* owner, std::function<void()> changed);

    const State& state() const { return state_; }
    // The set-up, unless one runs.
    void run();

private:
    PanelContext& context_;
    QPointer<QWidget> owner_;
    std::function<void()> changed_;
    State state_;
};
