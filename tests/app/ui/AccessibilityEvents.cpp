#include "AccessibilityEvents.hpp"

#include <QAccessible>
#include <QPointer>
#include <QWidget>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <private/qguiapplication_p.h>

#include <functional>

namespace AccessibilityEvents {

namespace {

struct Shown {
    QPointer<QWidget> notice;
    QPointer<QWidget> window;
};

std::vector<Shown>& shown() {
    static std::vector<Shown> all;
    return all;
}

void record(QAccessibleEvent* event) {
    if (event->type() != QAccessible::ObjectShow || !event->object() || !event->object()->isWidgetType()) return;
    QAccessibleInterface* element = event->accessibleInterface();
    if (!element || element->role() != QAccessible::Notification) return;
    auto* notice = static_cast<QWidget*>(event->object());
    shown().push_back({notice, notice->window()});
}

std::string read(QWidget& notice) {
    if (!notice.isVisible()) return "(hidden)";
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&notice);
    const QString name = element->text(QAccessible::Name);
    QString text;
    const std::function<void(QAccessibleInterface*)> labels = [&](QAccessibleInterface* parent) {
        for (int i = 0; i < parent->childCount(); ++i) {
            QAccessibleInterface* child = parent->child(i);
            if (child->state().invisible) continue;
            const QString said = child->text(QAccessible::Name);
            if (child->role() == QAccessible::StaticText && !said.isEmpty() && !name.contains(said)) text += said;
            labels(child);
        }
    };
    labels(element);
    return text.toStdString();
}

}  // namespace

void listen() {
    QAccessible::installUpdateHandler(record);
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
}

void forget() {
    shown().clear();
}

std::vector<std::string> notices(const QWidget& window) {
    std::vector<std::string> texts;
    for (const Shown& each : shown())
        if (each.window.data() == &window) texts.push_back(each.notice ? read(*each.notice) : "(hidden)");
    return texts;
}

}  // namespace AccessibilityEvents
