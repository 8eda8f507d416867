#include "app/ui/Hairline.hpp"

#include "app/ui/Ink.hpp"

#include <QPainter>

Hairline::Hairline(qreal indent, QWidget* parent) : QWidget(parent), indent_(indent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Hairline::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRectF(indent_, 0, width() - indent_, 1), Ink::hairline());
}
