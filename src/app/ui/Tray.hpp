#pragma once
#include "app/ui/PanelContext.hpp"
#include "app/ui/StatusNotifierItem.hpp"
#include "core/panel/StatusIcon.hpp"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class Log;
class QSystemTrayIcon;
class QWidget;

// The tray's mark and the panel that an activation opens beside it as a popup. On a session
// bus the item is our own (it knows where it was clicked) and shows wherever a tray host shows
// what a StatusNotifierWatcher holds, also one that comes later; while no host shows it, Qt's
// tray icon speaks the older embedding protocol, whose icon knows its place.
class Tray final : public StatusIcon {
public:
    // Laid over the themed mark while an agent works.
    static constexpr const char* workingOverlayName = "media-playback-start";

    // `bus` is the session bus; without one only Qt's tray icon is tried.
    Tray(PanelContext& context, Log& log, QDBusConnection bus);
    ~Tray() override;

    // The mark, and the activity line under the name in its tooltip.
    void show(bool running, const std::string& activity) override;
    // Opens the panel beside `at` (a point in the screens' own pixels), else beside the mark or
    // the pointer; closes it when it is open.
    void togglePanel(std::optional<QPoint> at = std::nullopt);
    QWidget* popup() const;
    // What the desktop does with our item (no watcher without a session bus).
    StatusNotifierItem::Shown shown() const;
    // Qt's tray icon is shown: no tray host shows our item.
    bool embeddedShown() const;
    // The desktop shows the mark anywhere, as far as the bus has said.
    bool markShown() const { return markShown_.value_or(false); }
    // Runs `known` once, with whether the desktop shows the mark anywhere (a host shows the item,
    // or an older tray takes Qt's icon), as soon as the bus has said: at once when it has.
    void whenKnown(std::function<void(bool shown)> known);

    // What the item shows: the themed mark, violet pixmaps at 1x and 2x, and while an agent
    // works a themed emblem and a lime dot over them.
    static StatusNotifierItem::Icon icon(bool running);
    // A screen by its geometry in device-independent pixels and its device pixel ratio.
    struct ScreenArea {
        QRect geometry;
        qreal ratio = 1;
    };
    // Which of `screens` holds the point a host named with an activation (in the screens' own
    // pixels), and the point in device-independent pixels. A point beyond them all is brought
    // to their bounding box; (0, 0), which hosts send when they do not know, and a point no
    // screen holds name none.
    static std::optional<std::pair<std::size_t, QPoint>> locate(QPoint native, const std::vector<ScreenArea>& screens);
    // The panel's top-left beside `anchor` (the mark, or the point an activation named) in
    // `area`, the free part of the screen that holds it: centred on it, below it when there is
    // room, else above; always inside the area.
    static QPoint placement(const QRect& anchor, const QRect& area, QSize panel);

private:
    class Popup;
    // Qt's icon while no host shows the item, and a line in the log when the mark shows nowhere.
    void followItem();
    QString embeddedToolTip() const;

    PanelContext& context_;
    Log& log_;
    std::optional<bool> running_;  // nothing until the first mark is shown
    QString activity_;
    std::optional<bool> markShown_;  // nothing until the bus said
    std::function<void(bool)> known_;
    std::string said_;  // what the log said last about where the mark is
    std::unique_ptr<StatusNotifierItem> item_;
    std::unique_ptr<QSystemTrayIcon> embedded_;
    std::unique_ptr<Popup> popup_;
    QElapsedTimer closedAt_;
};
