#include "app/ui/Tray.hpp"

#include "app/ui/Mark.hpp"
#include "app/ui/Root.hpp"
#include "platform/Log.hpp"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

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
    show(false);
    icon_.setToolTip("Vazezi Ruvuru");
    QObject::connect(&icon_, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) togglePanel();
    });
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        log.write("RevedOzovez: the desktop shows no tray; open the panel by starting Vazezi Ruvuru again "
                  "(`vazezi-ruvuru`, or from the application menu) or with the MCP \"show\" tool");
    icon_.show();
}

Tray::~Tray() = default;

QWidget* Tray::popup() const {
    return popup_.get();
}

void Tray::show(bool running) {
    icon_.setIcon(Mark::icon(running, QGuiApplication::palette().color(QPalette::WindowText)));
}

void Tray::togglePanel() {
    if (popup_ && popup_->isVisible()) {
        popup_->close();
        return;
    }
    // The click on the mark that closed the popup comes back as an activation: it must not
    // reopen it.
    if (closedAt_.isValid() && closedAt_.elapsed() < 300) return;
    if (!popup_) popup_ = std::make_unique<Popup>(context_, [this] { closedAt_.start(); });
    QRect anchor = icon_.geometry();
    if (anchor.isEmpty()) anchor = QRect(QCursor::pos(), QSize(1, 1));
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    // Below the mark when it sits at the top of the screen, else above it.
    QPoint at(anchor.center().x() - Root::width / 2, anchor.bottom() + 4);
    if (at.y() + Root::height > area.bottom()) at.setY(anchor.top() - 4 - Root::height);
    at.setX(std::clamp(at.x(), area.left(), area.right() - Root::width));
    at.setY(std::clamp(at.y(), area.top(), area.bottom() - Root::height));
    popup_->move(at);
    popup_->show();
    popup_->raise();
    popup_->activateWindow();
}
