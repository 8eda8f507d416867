#pragma once
#include "app/ui/PanelContext.hpp"
#include "core/daemon/Windows.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class Clock;
class Executor;
class Defaults;
class Log;
class Onboarding;
class PanelCore;
class QWidget;
class Tray;
namespace Panel {
class Model;
}

// The panel side of the running companion: the one model (made on first use, which starts
// its refresh), the tray, the panel window and the first-run window, and what reopening the
// application and the "show" tool open.
class PanelHost final : public Windows {
public:
    struct Layers {
        PanelCore& core;
        Executor& main;
        Executor& work;  // the model's store queries
        const Clock& clock;
        const LocalCalendar& calendar;
        Defaults& defaults;
        Log& log;
        KeepAwake& lid;
        std::string profile;
        std::string version;
        std::function<void()> checkForUpdates;
        std::function<void()> openPrivacy;
        std::function<void()> quit;
        // The user started this process, not the service at login: the start shows something.
        bool openedByUser = false;
    };

    explicit PanelHost(Layers layers);
    ~PanelHost() override;

    Panel::Model& model();
    Onboarding& onboarding();
    // The tray with the idle mark; the first-run window while it was never finished, else, for
    // a start by the user on a desktop that shows the mark nowhere, the panel window.
    void startUI();
    void togglePanel();
    // The panel in its own window: one 360 x 660 window, reused, raised.
    void showPanelWindow();
    // The panel window once the first run was finished, else the first-run window at step 0.
    void reopen() override;

    Tray* tray() const { return tray_.get(); }
    QWidget* panelWindow() const;

private:
    PanelContext& context();

    Layers layers_;
    std::unique_ptr<Panel::Model> model_;
    std::unique_ptr<PanelContext> context_;
    std::unique_ptr<Onboarding> onboarding_;
    std::unique_ptr<Tray> tray_;
    std::unique_ptr<QWidget> panelWindow_;
};
