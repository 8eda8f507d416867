#include "app/ui/AccessibleApplication.hpp"

#include <QAccessibleApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

namespace AccessibleApplication {

namespace {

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
    return object && object == QCoreApplication::instance() ? new WithPopups : nullptr;
}

}  // namespace

void install() {
    QAccessible::installFactory(make);
}

}  // namespace AccessibleApplication
