#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

// A widget's animation timer: while the widget is visible it calls `frame` every `intervalMs`
// with the seconds since the widget came on screen (with 0 at once when it does); it stops when
// the widget is hidden.
class ShownTimer final : public QObject {
public:
    ShownTimer(QWidget& widget, int intervalMs, std::function<void(double seconds)> frame);

    bool running() const { return timer_.isActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(double)> frame_;
    QTimer timer_;
    QElapsedTimer elapsed_;
};
