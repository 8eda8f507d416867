#pragma once
#include "app/ui/PanelContext.hpp"
#include "core/panel/StatusIcon.hpp"

#include <QElapsedTimer>
#include <QSystemTrayIcon>

#include <memory>

class Log;
class Root;
class QWidget;

// The tray's mark (StatusNotifierItem through QSystemTrayIcon), drawn in the palette's text
// colour, and the panel that an activation opens beside it as a popup.
class Tray final : public StatusIcon {
public:
    Tray(PanelContext& context, Log& log);
    ~Tray() override;

    void show(bool running) override;
    // Opens the panel near the mark (or the pointer), or closes it when it is open.
    void togglePanel();
    QWidget* popup() const;
    QSystemTrayIcon& icon() { return icon_; }

private:
    class Popup;
    PanelContext& context_;
    QSystemTrayIcon icon_;
    std::unique_ptr<Popup> popup_;
    QElapsedTimer closedAt_;
};
