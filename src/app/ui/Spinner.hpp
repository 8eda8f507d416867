#pragma once
#include "app/ui/ShownTimer.hpp"

#include <QWidget>

// A small indeterminate progress indicator: twelve spokes whose brightness runs round once a
// second while it is visible; it stops when it is hidden.
class Spinner final : public QWidget {
public:
    explicit Spinner(int size, QWidget* parent = nullptr);

    bool spinning() const { return timer_.running(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double seconds_ = 0;  // since it came on screen
    ShownTimer timer_;
};
