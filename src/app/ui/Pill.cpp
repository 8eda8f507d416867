#include "app/ui/Pill.hpp"

#include "app/ui/Ink.hpp"

#include <QPainter>

Pill::Pill(const QString& label, qreal pixels, QMargins padding, Look look, QWidget* parent, QFont::Weight weight)
    : Button(parent), padding_(padding) {
    setLook(look);
    setFont(Ink::font(pixels, weight));
    setLabel(label);
}

void Pill::setLabel(const QString& label) {
    setText(label);
    setFixedSize(sizeHint());
}

void Pill::setLook(Look look) {
    look_ = look;
    setTextColour(look == Look::filled ? Ink::ink() : Ink::paper());
}

void Pill::setTextColour(const QColor& colour) {
    textColour_ = colour;
    update();
}

QSize Pill::sizeHint() const {
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()) + padding_.left() + padding_.right() + 2,
                 metrics.height() + padding_.top() + padding_.bottom());
}

void Pill::paintFace(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = box.height() / 2;
    if (look_ == Look::filled) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Ink::paper());
    } else {
        painter.setPen(QPen(Ink::outline(), 1));
        painter.setBrush(Qt::NoBrush);
    }
    if (!isEnabled()) painter.setOpacity(0.5);
    painter.drawRoundedRect(box, radius, radius);
    painter.setPen(textColour_);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

QPainterPath Pill::ringShape() const {
    return capsule(QRectF(rect()));
}

TextButton::TextButton(const QString& label, qreal pixels, const QColor& colour, QWidget* parent)
    : Button(parent), colour_(colour) {
    setText(label);
    setFont(Ink::font(pixels));
    setFixedSize(sizeHint());
}

QSize TextButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()) + 2, metrics.height());
}

void TextButton::paintFace(QPainter& painter) {
    painter.setPen(colour_);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

QPainterPath TextButton::ringShape() const {
    QPainterPath line;
    line.moveTo(1, height() - 1);
    line.lineTo(width() - 1, height() - 1);
    return line;
}
