#include "app/ui/Tray.hpp"

#include "app/ui/Mark.hpp"
#include "app/ui/Root.hpp"
#include "platform/Log.hpp"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// The screen holding `native` (in the screens' own pixels, as the tray host names a point) and
// the point in Qt's device-independent pixels; the primary screen when none holds it.
std::pair<QScreen*, QPoint> locate(QPoint native) {
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect logical = screen->geometry();
        const qreal ratio = screen->devicePixelRatio();
        if (QRect(logical.topLeft(), logical.size() * ratio).contains(native))
            return {screen, logical.topLeft() + (native - logical.topLeft()) / ratio};
    }
    return {QGuiApplication::primaryScreen(), native};
}

}  // namespace

// The panel as a popup: a click outside closes it; on Wayland, where a popup needs a parent
// window, it is a frameless tool window that closes when it loses focus.
class Tray::Popup final : public QWidget {
public:
    Popup(PanelContext& context, std::function<void()> closed)
        : QWidget(nullptr, wayland() ? Qt::Tool | Qt::FramelessWindowHint : Qt::Popup), closed_(std::move(closed)) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new Root(context, {}, this));
        setFixedSize(Root::width, Root::height);
    }
    static bool wayland() { return QGuiApplication::platformName().startsWith("wayland"); }

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::WindowDeactivate && wayland()) close();
        return QWidget::event(event);
    }
    void hideEvent(QHideEvent* event) override {
        QWidget::hideEvent(event);
        closed_();
    }

private:
    std::function<void()> closed_;
};

Tray::Tray(PanelContext& context, Log& log) : context_(context) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (StatusNotifierItem::hostPresent(bus)) {
        item_ = std::make_unique<StatusNotifierItem>(bus, "Vazezi Ruvuru", log, [this](QPoint at) { togglePanel(at); });
        if (!item_->start()) {
            log.write("RevedOzovez: the session bus refused the tray item; trying the older tray protocol");
            item_.reset();
        }
    }
    if (!item_) {
        embedded_ = std::make_unique<QSystemTrayIcon>();
        embedded_->setToolTip("Vazezi Ruvuru");
        QObject::connect(embedded_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) togglePanel();
        });
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            log.write("RevedOzovez: the desktop shows no tray; open the panel by starting Vazezi Ruvuru again "
                      "(`vazezi-ruvuru`, or from the application menu) or with the MCP \"show\" tool");
    }
    show(false);
    if (embedded_) embedded_->show();
}

Tray::~Tray() = default;

QWidget* Tray::popup() const {
    return popup_.get();
}

StatusNotifierItem::Icon Tray::icon(bool running) {
    StatusNotifierItem::Icon icon{iconName, {}, {}};
    for (qreal scale : {1.0, 2.0}) {
        icon.pixmaps.push_back(Mark::image(running, Mark::trayColour(), scale));
        if (running) icon.overlay.push_back(Mark::workingDot(scale));
    }
    return icon;
}

void Tray::show(bool running) {
    if (item_) item_->setIcon(icon(running));
    if (embedded_) embedded_->setIcon(Mark::icon(running, Mark::trayColour()));
}

QPoint Tray::placement(const QRect& anchor, const QRect& area, QSize panel) {
    // Below the anchor when the panel fits there, else above it.
    QPoint at(anchor.center().x() - panel.width() / 2, anchor.bottom() + 4);
    if (at.y() + panel.height() > area.bottom()) at.setY(anchor.top() - 4 - panel.height());
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - panel.width())));
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - panel.height())));
    return at;
}

void Tray::togglePanel(std::optional<QPoint> at) {
    if (popup_ && popup_->isVisible()) {
        popup_->close();
        closedAt_.invalidate();  // closed by this activation, not by a click outside it
        return;
    }
    // The click on the mark that closed the popup (a click outside it) comes back as an
    // activation: it must not reopen it.
    if (closedAt_.isValid() && closedAt_.elapsed() < 300) return;
    if (!popup_) popup_ = std::make_unique<Popup>(context_, [this] { closedAt_.start(); });
    QScreen* screen = nullptr;
    QRect anchor;
    if (at) {
        QPoint point;
        std::tie(screen, point) = locate(*at);
        anchor = QRect(point, QSize(1, 1));
    } else {
        if (embedded_) anchor = embedded_->geometry();
        if (anchor.isEmpty()) anchor = QRect(QCursor::pos(), QSize(1, 1));
        screen = QGuiApplication::screenAt(anchor.center());
    }
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    popup_->move(placement(anchor, area, popup_->size()));
    popup_->show();
    popup_->raise();
    popup_->activateWindow();
}
