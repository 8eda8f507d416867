#include "app/ui/Button.hpp"

#include "app/ui/Ink.hpp"

#include <QKeyEvent>
#include <QPainter>

Button::Button(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

void Button::paintRing(QPainter& painter, const QPainterPath& shape) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(1);
    painter.setPen(QPen(Ink::ember(), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    painter.restore();
}

QPainterPath Button::capsule(const QRectF& box) {
    const QRectF inside = box.adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(inside, inside.height() / 2, inside.height() / 2);
    return path;
}

QPainterPath Button::ringShape() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    return path;
}

void Button::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintFace(painter);
    if (hasFocus()) paintRing(painter, ringShape());
}

// Space is the button's own (pressed on the key, clicked on its release); Enter clicks at once,
// as a default button does.
void Button::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || event->modifiers() & ~Qt::KeypadModifier) return QAbstractButton::keyPressEvent(event);
    event->accept();
    if (!event->isAutoRepeat()) click();
}

void Button::focusInEvent(QFocusEvent* event) {
    const bool tabbed = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    if (tabbed && autoExclusive() && !isChecked() && parentWidget()) {
        for (auto* sibling : parentWidget()->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
            if (sibling->autoExclusive() && sibling->isChecked()) return sibling->setFocus(event->reason());
    }
    QAbstractButton::focusInEvent(event);
}
