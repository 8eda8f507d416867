#pragma once
#include <QWidget>

// A one-pixel divider across the width, leaving `indent` empty on its left.
class Hairline final : public QWidget {
public:
    explicit Hairline(qreal indent, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal indent_;
};
