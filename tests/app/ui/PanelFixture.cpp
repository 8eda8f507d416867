#include "PanelFixture.hpp"

#include "AccessibilityEvents.hpp"
#include "app/ui/Heading.hpp"
#include "app/ui/LiveDot.hpp"
#include "app/ui/Page.hpp"

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <functional>

namespace {

// Hears every widget that the keyboard goes to.
class FocusWatch final : public QObject {
public:
    explicit FocusWatch(std::function<void(QWidget*)> heard) : heard_(std::move(heard)) {}

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::FocusIn && object->isWidgetType()) heard_(static_cast<QWidget*>(object));
        return false;
    }

private:
    std::function<void(QWidget*)> heard_;
};

}  // namespace

PanelFixture::PanelFixture()
    : focusWatch_(std::make_unique<FocusWatch>([this](QWidget* widget) { visited.push_back(nameOf(widget)); })) {
    qApp->installEventFilter(focusWatch_.get());
    AccessibilityEvents::forget();
}

PanelFixture::~PanelFixture() {
    qApp->removeEventFilter(focusWatch_.get());
}

void PanelFixture::settle() {
    for (int i = 0; i < 6; ++i) {
        main.runAll();
        work.runAll();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

void PanelFixture::freeze(QWidget& widget) {
    for (LiveDot* dot : all<LiveDot>(widget)) dot->showAt(0);
}

QImage PanelFixture::snapshot(QWidget& widget) {
    freeze(widget);
    return widget.grab().toImage();
}

bool PanelFixture::inNotice(const QWidget& widget) {
    for (const QWidget* each = &widget; each; each = each->parentWidget()) {
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(each));
        if (element && element->role() == QAccessible::Notification) return true;
    }
    return false;
}

QLabel* PanelFixture::label(QWidget& root, const QString& text) {
    QCoreApplication::sendPostedEvents();  // widgets added to a shown page show on the loop
    for (QLabel* found : root.findChildren<QLabel*>())
        if (found->text() == text && found->isVisibleTo(&root) && !inNotice(*found)) return found;
    return nullptr;
}

bool PanelFixture::shows(QWidget& root, const QString& text) {
    return label(root, text) || button(root, text);
}

QAbstractButton* PanelFixture::button(QWidget& root, const QString& text) {
    QCoreApplication::sendPostedEvents();
    for (QAbstractButton* found : root.findChildren<QAbstractButton*>())
        if (found->text() == text && found->isVisibleTo(&root)) return found;
    return nullptr;
}

void PanelFixture::click(QWidget& root, const QString& text) {
    QWidget* target = button(root, text);
    if (!target) {
        QLabel* found = label(root, text);
        ASSERT_TRUE(found) << "nothing shows " << text.toStdString();
        target = found->parentWidget();
    }
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
}

std::string PanelFixture::focused() {
    return nameOf(QApplication::focusWidget());
}

std::string PanelFixture::nameOf(QWidget* widget) {
    if (auto* heading = dynamic_cast<Heading*>(widget)) return "heading: " + heading->accessibleName().toStdString();
    return widget ? Page::name(*widget).toStdString() : "";
}

std::vector<std::string> PanelFixture::said(QWidget& page) {
    return AccessibilityEvents::notices(*page.window());
}

std::vector<std::string> PanelFixture::round(QWidget& within, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    std::vector<std::string> stops;
    const QWidget* first = nullptr;
    for (int presses = 0; presses < 30; ++presses) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &within, key, modifiers);
        QWidget* now = QApplication::focusWidget();
        if (!now) {
            ADD_FAILURE() << "the keyboard left the window after " << stops.size() << " stops";
            return stops;
        }
        if (now == first) return stops;
        if (!first) first = now;
        QAccessibleInterface* said = QAccessible::queryAccessibleInterface(now);
        const QAccessible::Role role = said->role();
        const std::string name = said->text(QAccessible::Name).toStdString();
        const bool control = qobject_cast<QAbstractButton*>(now) &&
                             (role == QAccessible::Button || role == QAccessible::CheckBox || role == QAccessible::RadioButton);
        EXPECT_TRUE(control && now->isVisible() && !name.empty() && within.isAncestorOf(now))
            << "stop " << stops.size() + 1 << " is a " << now->metaObject()->className() << " named '" << name
            << "', role " << role << (now->isVisible() ? "" : ", hidden");
        stops.push_back(name);
    }
    ADD_FAILURE() << "the keyboard did not come round";
    return stops;
}

void PanelFixture::expectRoundFromHere(QWidget& within, const std::vector<std::string>& order) {
    QPointer<QWidget> here = QApplication::focusWidget();
    ASSERT_TRUE(here);
    const std::string name = nameOf(here);
    EXPECT_EQ(round(within, Qt::Key_Tab), order) << "Tab from " << name;
    ASSERT_TRUE(here);
    here->setFocus(Qt::OtherFocusReason);
    std::vector<std::string> backwards(order.rbegin(), order.rend());
    if (!backwards.empty() && backwards.front() == name) std::rotate(backwards.begin(), backwards.begin() + 1, backwards.end());
    EXPECT_EQ(round(within, Qt::Key_Backtab, Qt::ShiftModifier), backwards) << "Shift+Tab from " << name;
}

void PanelFixture::press(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, key, modifiers);
    settle();
}
