#pragma once
#include <functional>
#include <string>

class KeepAwake;
class LocalCalendar;
namespace Panel {
class Model;
}

// What the panel's pages and the first-run window act on.
struct PanelContext {
    Panel::Model& model;
    KeepAwake& lid;
    const LocalCalendar& calendar;
    std::function<void(int step)> showOnboarding;
    std::function<void()> checkForUpdates;
    std::function<void()> openPrivacy;  // does nothing without a web site
    std::function<void()> quit;
    std::string version;
};
