#include "app/ui/AccessibleHeading.hpp"

#include <QLabel>

#include <algorithm>

AccessibleHeading::AccessibleHeading(QLabel& label) : QAccessibleWidget(&label, QAccessible::Heading) {}

void* AccessibleHeading::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString AccessibleHeading::text(QAccessible::Text kind) const {
    return QAccessibleWidget::text(kind);
}

QString AccessibleHeading::content() const {
    return static_cast<const QLabel*>(widget())->text();
}

QString AccessibleHeading::text(int start, int end) const {
    const QString all = content();
    start = std::clamp(start, 0, int(all.size()));
    end = end < 0 ? int(all.size()) : std::clamp(end, start, int(all.size()));
    return all.mid(start, end - start);
}

int AccessibleHeading::characterCount() const {
    return int(content().size());
}

void AccessibleHeading::selection(int, int* start, int* end) const {
    *start = *end = 0;
}

QRect AccessibleHeading::characterRect(int offset) const {
    return offset >= 0 && offset < characterCount() ? rect() : QRect();
}

int AccessibleHeading::offsetAtPoint(const QPoint& point) const {
    return characterCount() > 0 && rect().contains(point) ? 0 : -1;
}

QString AccessibleHeading::attributes(int, int* start, int* end) const {
    *start = 0;
    *end = characterCount();
    return {};
}
