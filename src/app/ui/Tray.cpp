#include "app/ui/Tray.hpp"

#include "app/ui/AccessibleApplication.hpp"
#include "app/ui/Mark.hpp"
#include "app/ui/Root.hpp"
#include "app/ui/TopWindow.hpp"
#include "core/entry/Setup.hpp"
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

constexpr const char* title = "Vazezi Ruvuru";

}  // namespace

// The panel as a popup: a click outside closes it; on Wayland, where a popup needs a parent
// window, it is a frameless tool window that closes when it loses focus.
class Tray::Popup final : public QWidget {
public:
    Popup(PanelContext& context, std::function<void()> closed)
        : QWidget(nullptr, wayland() ? Qt::Tool | Qt::FramelessWindowHint : Qt::Popup), closed_(std::move(closed)) {
        TopWindow::name(*this);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new Root(context, {}, this));
        setFixedSize(Root::width, Root::height);
    }
    static bool wayland() { return QGuiApplication::platformName().startsWith("wayland"); }
    // Closing, it lets the keyboard go first: Qt would give it back to the popup's heading as the
    // popup goes (a screen reader would say it once more), and to the same heading before the
    // popup says it opened again.
    void setVisible(bool visible) override {
        if (!visible)
            if (QWidget* focused = focusWidget()) focused->clearFocus();
        QWidget::setVisible(visible);
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::WindowDeactivate && wayland()) close();
        return QWidget::event(event);
    }
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        AccessibleApplication::tellActivation(*this);
    }
    void hideEvent(QHideEvent* event) override {
        QWidget::hideEvent(event);
        AccessibleApplication::tellActivation(*this);
        closed_();
    }

private:
    std::function<void()> closed_;
};

Tray::Tray(PanelContext& context, Log& log, QDBusConnection bus) : context_(context), log_(log) {
    if (bus.isConnected()) {
        item_ = std::make_unique<StatusNotifierItem>(
            bus, title, log, [this](QPoint at) { togglePanel(at); }, [this] { followItem(); });
        if (!item_->start()) {
            log.write("RevedOzovez: the session bus refused the tray item; trying the older tray protocol");
            item_.reset();
        }
    }
    show(false, "");
    followItem();
}

Tray::~Tray() = default;

QWidget* Tray::popup() const {
    return popup_.get();
}

StatusNotifierItem::Shown Tray::shown() const {
    return item_ ? item_->shown() : StatusNotifierItem::Shown::noWatcher;
}

bool Tray::embeddedShown() const {
    return embedded_ && embedded_->isVisible();
}

void Tray::whenKnown(std::function<void(bool shown)> known) {
    if (markShown_) return known(*markShown_);
    known_ = std::move(known);
}

// Qt's icon wherever no host shows our item: an older tray may take it. Made while a host shows
// ours, Qt's would be a second item, so it is made and shown only once the bus said there is none.
void Tray::followItem() {
    using Shown = StatusNotifierItem::Shown;
    const Shown shown = this->shown();
    if (shown == Shown::asking) return;
    const bool hosted = shown == Shown::shown;
    if (!hosted && !embedded_) {
        embedded_ = std::make_unique<QSystemTrayIcon>();
        embedded_->setToolTip(embeddedToolTip());
        embedded_->setIcon(Mark::icon(running_.value_or(false)));
        QObject::connect(embedded_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) togglePanel();
        });
    }
    if (embedded_) embedded_->setVisible(!hosted);
    markShown_ = hosted || QSystemTrayIcon::isSystemTrayAvailable();
    if (known_) std::exchange(known_, {})(*markShown_);

    const std::string instead = "open the panel by starting Vazezi Ruvuru again (`vazezi-ruvuru`, or from the "
                                "application menu) or with the MCP \"show\" tool";
    std::string says;
    if (!*markShown_)
        says = shown == Shown::noHost ? "RevedOzovez: a tray watcher runs, but no tray shows its items; " + instead
                                      : "RevedOzovez: the desktop shows no tray; " + instead;
    if (says == said_) return;
    said_ = says;
    if (!says.empty()) log_.write(says);
}

StatusNotifierItem::Icon Tray::icon(bool running) {
    StatusNotifierItem::Icon icon{QString(Setup::label) + "-symbolic", {}, running ? workingOverlayName : "", {}};
    for (qreal scale : {1.0, 2.0}) {
        icon.pixmaps.push_back(Mark::image(running, scale));
        if (running) icon.overlay.push_back(Mark::workingDot(scale));
    }
    return icon;
}

void Tray::show(bool running, const std::string& activity) {
    activity_ = QString::fromStdString(activity);
    if (item_) item_->setToolTip(activity_);
    if (embedded_) embedded_->setToolTip(embeddedToolTip());
    if (running_ == running) return;
    running_ = running;
    if (item_) item_->setIcon(icon(running));
    if (embedded_) embedded_->setIcon(Mark::icon(running));
}

// One text, where the item's tooltip has a title and a text.
QString Tray::embeddedToolTip() const {
    return activity_.isEmpty() ? QString(title) : QString(title) + '\n' + activity_;
}

std::optional<std::pair<std::size_t, QPoint>> Tray::locate(QPoint native, const std::vector<ScreenArea>& screens) {
    if (native.isNull()) return std::nullopt;
    // Each screen in its own pixels: Qt keeps a screen's origin and scales its size.
    const auto nativeArea = [](const ScreenArea& screen) {
        return QRect(screen.geometry.topLeft(), screen.geometry.size() * screen.ratio);
    };
    QRect bounds;
    for (const ScreenArea& screen : screens) bounds |= nativeArea(screen);
    if (bounds.isEmpty()) return std::nullopt;
    const QPoint at(std::clamp(native.x(), bounds.left(), bounds.right()),
                    std::clamp(native.y(), bounds.top(), bounds.bottom()));
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const QRect area = nativeArea(screens[i]);
        if (!area.contains(at)) continue;
        const QPoint offset = at - area.topLeft();
        const qreal ratio = screens[i].ratio;
        return std::pair{i, area.topLeft() + QPoint(int(offset.x() / ratio), int(offset.y() / ratio))};
    }
    return std::nullopt;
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
    const QList<QScreen*> screens = QGuiApplication::screens();
    std::vector<ScreenArea> areas;
    for (QScreen* each : screens) areas.push_back({each->geometry(), each->devicePixelRatio()});
    if (const auto located = at ? locate(*at, areas) : std::nullopt) {
        screen = screens[qsizetype(located->first)];
        anchor = QRect(located->second, QSize(1, 1));
    } else {
        if (embeddedShown()) anchor = embedded_->geometry();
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
