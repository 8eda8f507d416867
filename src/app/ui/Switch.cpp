#include "app/ui/Switch.hpp"

#include "app/ui/Ink.hpp"

#include <QPainter>

Switch::Switch(QWidget* parent) : Button(parent) {
    setCheckable(true);
    setFixedSize(sizeHint());
}

void Switch::nextCheckState() {
    if (!pressAsks_) Button::nextCheckState();
}

void Switch::paintFace(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor track = isChecked() ? Ink::live() : Ink::withAlpha(Ink::paper(), 0.2);
    if (!isEnabled()) track = Ink::withAlpha(track, track.alphaF() * 0.5);
    const QRectF box(0.5, 0.5, width() - 1, height() - 1);
    painter.setBrush(track);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    const qreal knob = box.height() - 4;
    const qreal x = isChecked() ? box.right() - 2 - knob : box.left() + 2;
    painter.setBrush(Ink::paper());
    painter.drawEllipse(QRectF(x, box.top() + 2, knob, knob));
}
