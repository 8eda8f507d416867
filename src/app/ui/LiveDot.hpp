#pragma once
#include "app/ui/ShownTimer.hpp"

#include <QWidget>

// A lime dot that fades between 0.35 and full strength (0.9 s ease-in-out each way) while it
// is visible; it starts dim each time it comes on screen and stops when it is hidden.
class LiveDot final : public QWidget {
public:
    explicit LiveDot(qreal size, QWidget* parent = nullptr);

    // The dot's opacity `seconds` after it came on screen.
    static qreal opacityAt(double seconds);
    // Draws the dot as it is `seconds` after it came on screen.
    void showAt(double seconds);
    qreal opacity() const { return opacity_; }
    bool animating() const { return timer_.running(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal size_;
    qreal opacity_;
    ShownTimer timer_;
};
