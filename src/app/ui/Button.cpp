#include "app/ui/Button.hpp"

#include "app/ui/Ink.hpp"

#include <QKeyEvent>
#include <QPainter>

#include <vector>

Button::Button(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    QObject::connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        if (on) leaveTabToTheChosen();
    });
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

bool Button::event(QEvent* event) {
    if (event->type() == QEvent::Polish) leaveTabToTheChosen();
    return QAbstractButton::event(event);
}

void Button::leaveTabToTheChosen() {
    if (!autoExclusive() || !isCheckable() || !parentWidget()) return;
    std::vector<QAbstractButton*> group;
    QAbstractButton* chosen = nullptr;
    for (auto* each : parentWidget()->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
        if (!each->autoExclusive() || !each->isCheckable()) continue;
        group.push_back(each);
        if (each->isChecked()) chosen = each;
    }
    if (!chosen) return;
    for (auto* each : group)
        each->setFocusPolicy(Qt::FocusPolicy(each == chosen ? each->focusPolicy() | Qt::TabFocus
                                                            : each->focusPolicy() & ~Qt::TabFocus));
}
