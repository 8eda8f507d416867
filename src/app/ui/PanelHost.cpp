#include "app/ui/PanelHost.hpp"

#include "app/ui/Onboarding.hpp"
#include "app/ui/Root.hpp"
#include "app/ui/TopWindow.hpp"
#include "app/ui/Tray.hpp"
#include "core/panel/Model.hpp"

#include <QLayout>

PanelHost::PanelHost(Layers layers) : layers_(std::move(layers)) {}

PanelHost::~PanelHost() = default;

Panel::Model& PanelHost::model() {
    return context().model;
}

PanelContext& PanelHost::context() {
    if (!context_) {
        model_ = std::make_unique<Panel::Model>(
            Panel::Model::Layers{layers_.core, layers_.main, layers_.work, layers_.clock});
        context_ = std::make_unique<PanelContext>(PanelContext{
            .model = *model_,
            .main = layers_.main,
            .lid = layers_.lid,
            .calendar = layers_.calendar,
            .showOnboarding = [this](int step) { onboarding().show(step); },
            .checkForUpdates = layers_.checkForUpdates,
            .openPrivacy = layers_.openPrivacy,
            .quit = layers_.quit,
            .markShown = [this] { return tray_ && tray_->markShown(); },
            .version = layers_.version,
        });
    }
    return *context_;
}

Onboarding& PanelHost::onboarding() {
    if (!onboarding_) onboarding_ = std::make_unique<Onboarding>(context(), layers_.defaults, layers_.log, layers_.profile);
    return *onboarding_;
}

void PanelHost::startUI() {
    tray_ = std::make_unique<Tray>(context(), layers_.log, QDBusConnection::sessionBus());
    model().setStatusIcon(tray_.get());
    if (!onboarding().done()) onboarding().show(0);
    // Else a start from the menu that only added a mark nobody sees would look broken.
    else if (layers_.openedByUser)
        tray_->whenKnown([this](bool shown) {
            if (!shown) reopen();
        });
}

void PanelHost::togglePanel() {
    if (tray_) tray_->togglePanel();
}

QWidget* PanelHost::panelWindow() const {
    return panelWindow_.get();
}

void PanelHost::showPanelWindow() {
    if (!panelWindow_) {
        panelWindow_ = std::make_unique<QWidget>();
        TopWindow::dress(*panelWindow_, QSize(Root::width, Root::height));
        panelWindow_->layout()->addWidget(new Root(context(), {}, panelWindow_.get()));
        TopWindow::centre(*panelWindow_);
    }
    TopWindow::bringForward(*panelWindow_);
}

void PanelHost::reopen() {
    if (onboarding().done()) showPanelWindow();
    else onboarding().show(0);
}
