#pragma once
#include <functional>
#include <string>

class Executor;
class KeepAwake;
class LocalCalendar;
namespace Panel {
class Model;
}

// What the panel's pages and the first-run window act on.
struct PanelContext {
    Panel::Model& model;
    Executor& main;  // the main loop, whose clock times what the pages keep shown
    KeepAwake& lid;
    const LocalCalendar& calendar;
    std::function<void(int step)> showOnboarding;
    std::function<void()> checkForUpdates;
    std::function<void()> openPrivacy;
    std::function<void()> quit;
    // The desktop shows the tray's mark somewhere (absent: it does not).
    std::function<bool()> markShown;
    std::string version;
};
