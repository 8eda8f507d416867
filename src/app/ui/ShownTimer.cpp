#include "app/ui/ShownTimer.hpp"

#include <QEvent>
#include <QWidget>

#include <utility>

ShownTimer::ShownTimer(QWidget& widget, int intervalMs, std::function<void(double seconds)> frame)
    : frame_(std::move(frame)) {
    timer_.setInterval(intervalMs);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { frame_(elapsed_.elapsed() / 1000.0); });
    widget.installEventFilter(this);
}

bool ShownTimer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        elapsed_.start();
        frame_(0);
        timer_.start();
    } else if (event->type() == QEvent::Hide) {
        timer_.stop();
    }
    return QObject::eventFilter(watched, event);
}
