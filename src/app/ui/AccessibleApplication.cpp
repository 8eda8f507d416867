#include "app/ui/AccessibleApplication.hpp"

#include "app/ui/AccessibleHeading.hpp"

#include <QAccessibleApplication>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QWidget>
#include <QWindow>

namespace AccessibleApplication {

namespace {

constexpr const char* roleProperty = "accessibleRole";
class WithPopups final : public QAccessibleApplication {
public:
    int childCount() const override { return QAccessibleApplication::childCount() + int(popups().size()); }
    QAccessibleInterface* child(int index) const override {
        const int own = QAccessibleApplication::childCount();
        if (index < own) return QAccessibleApplication::child(index);
        const QList<QWindow*> shown = popups();
        return index - own < shown.size() ? shown[index - own]->accessibleRoot() : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const int index = QAccessibleApplication::indexOfChild(child);
        if (index >= 0 || !child) return index;
        const QList<QWindow*> shown = popups();
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const QAccessibleInterface* root = shown[i]->accessibleRoot();
            if (root && root->object() == child->object()) return QAccessibleApplication::childCount() + int(i);
        }
        return -1;
    }

private:
    static QList<QWindow*> popups() {
        QList<QWindow*> shown;
        for (QWindow* window : QGuiApplication::topLevelWindows())
            if (window->type() == Qt::Popup && window->isVisible()) shown.append(window);
        return shown;
    }
};

QAccessibleInterface* make(const QString&, QObject* object) {
    if (!object) return nullptr;
    if (object == QCoreApplication::instance()) return new WithPopups;
    if (!object->isWidgetType()) return nullptr;
    const QVariant role = object->property(roleProperty);
    if (!role.isValid()) return nullptr;
    auto* label = qobject_cast<QLabel*>(object);
    if (label && role.toInt() == QAccessible::Heading) return new AccessibleHeading(*label);
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Role(role.toInt()));
}

}  // namespace

void install() {
    QAccessible::removeFactory(make);
    QAccessible::installFactory(make);
}

void present(QWidget& widget, QAccessible::Role role, const QString& name) {
    widget.setProperty(roleProperty, int(role));
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&widget);
    if (made && made->role() != role) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    widget.setAccessibleName(name);
}

// Assistive technologies read whether it is active from the window: a popup is while it shows.
void tellActivation(QWidget& popup) {
    if (popup.windowType() != Qt::Popup) return;
    QAccessible::State changed;
    changed.active = true;
    QAccessibleStateChangeEvent event(&popup, changed);
    QAccessible::updateAccessibility(&event);
}

}  // namespace AccessibleApplication
