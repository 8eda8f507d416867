#pragma once
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

// A small indeterminate progress indicator: twelve spokes whose brightness runs round once a
// second while it is visible; it stops when it is hidden.
class Spinner final : public QWidget {
public:
    explicit Spinner(int size, QWidget* parent = nullptr);

    bool spinning() const { return timer_.isActive(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer timer_;
    QElapsedTimer elapsed_;
};
