#include "PanelFixture.hpp"

#include "app/ui/Heading.hpp"
#include "app/ui/LiveDot.hpp"
#include "app/ui/Page.hpp"

#include <QAccessible>
#include <QApplication>
#include <QTest>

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

QLabel* PanelFixture::label(QWidget& root, const QString& text) {
    QCoreApplication::sendPostedEvents();  // widgets added to a shown page show on the loop
    for (QLabel* found : root.findChildren<QLabel*>())
        if (found->text() == text && found->isVisibleTo(&root)) return found;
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
    QWidget* widget = QApplication::focusWidget();
    if (auto* heading = dynamic_cast<Heading*>(widget)) return "heading: " + heading->accessibleName().toStdString();
    auto* control = qobject_cast<QAbstractButton*>(widget);
    return control ? Page::name(*control).toStdString() : "";
}

std::vector<std::string> PanelFixture::said(QWidget& page) {
    std::vector<std::string> texts;
    for (QWidget* child : page.window()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(child);
        if (element && element->role() == QAccessible::Notification)
            texts.push_back(element->text(QAccessible::Name).toStdString());
    }
    return texts;
}

void PanelFixture::press(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, key, modifiers);
    settle();
}
