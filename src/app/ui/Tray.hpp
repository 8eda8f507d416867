#pragma once
#include "app/ui/PanelContext.hpp"
#include "app/ui/StatusNotifierItem.hpp"
#include "core/panel/StatusIcon.hpp"

#include <QElapsedTimer>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <memory>
#include <optional>

class Log;
class QSystemTrayIcon;
class QWidget;

// The tray's mark and the panel that an activation opens beside it as a popup. Where the
// desktop runs a StatusNotifierWatcher the item is our own (it knows where it was clicked);
// elsewhere Qt's tray icon speaks the older embedding protocol, whose icon knows its place.
class Tray final : public StatusIcon {
public:
    static constexpr const char* iconName = "com.revedozovez.companion-symbolic";

    Tray(PanelContext& context, Log& log);
    ~Tray() override;

    void show(bool running) override;
    // Opens the panel beside `at` (a point in the screen's own pixels), else beside the mark or
    // the pointer; closes it when it is open.
    void togglePanel(std::optional<QPoint> at = std::nullopt);
    QWidget* popup() const;

    // What the item shows: the themed mark, violet pixmaps at 1x and 2x, and a lime dot over
    // either while an agent works.
    static StatusNotifierItem::Icon icon(bool running);
    // The panel's top-left beside `anchor` (the mark, or the point an activation named) in
    // `area`, the free part of the screen that holds it: centred on it, below it when there is
    // room, else above; always inside the area.
    static QPoint placement(const QRect& anchor, const QRect& area, QSize panel);

private:
    class Popup;
    PanelContext& context_;
    std::unique_ptr<StatusNotifierItem> item_;
    std::unique_ptr<QSystemTrayIcon> embedded_;
    std::unique_ptr<Popup> popup_;
    QElapsedTimer closedAt_;
};
