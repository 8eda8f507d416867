#include "app/ui/Heading.hpp"

#include "app/ui/AccessibleApplication.hpp"
#include "app/ui/Text.hpp"

Heading::Heading(const QString& title, qreal pixels, const QColor& colour, QWidget* parent)
    : QLabel(title, parent) {
    styleText(this, pixels, colour);
    setFocusPolicy(Qt::ClickFocus);
    AccessibleApplication::present(*this, QAccessible::Heading, title);
}

Heading* Heading::drawnByPage(const QString& title, QWidget* parent) {
    auto* heading = new Heading(title, 10, Qt::transparent, parent);
    heading->drawn_ = false;
    heading->setAttribute(Qt::WA_TransparentForMouseEvents);
    return heading;
}

void Heading::paintEvent(QPaintEvent* event) {
    if (drawn_) QLabel::paintEvent(event);
}
