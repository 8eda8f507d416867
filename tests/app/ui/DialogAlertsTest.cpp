#include "Golden.hpp"
#include "app/ui/DialogAlerts.hpp"
#include "app/ui/Ink.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QDialog* shownAlert() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

TEST(DialogAlertsTest, AnAlertIsInThePanelsLookWithOneOkAndOnlyTheCloseButton) {
    DialogAlerts alerts;
    alerts.show("You're up to date", "Vazezi Ruvuru 0.1.0 is the newest version.");
    QPointer<QDialog> alert = shownAlert();
    ASSERT_TRUE(alert);
    const Qt::WindowFlags flags = alert->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint));
    EXPECT_EQ(alert->palette().color(QPalette::Window), Ink::raised());
    QStringList texts;
    for (QLabel* label : alert->findChildren<QLabel*>()) texts << label->text();
    EXPECT_EQ(texts, (QStringList{"You're up to date", "Vazezi Ruvuru 0.1.0 is the newest version."}));
    const auto buttons = alert->findChildren<QAbstractButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), "OK");
    EXPECT_TRUE(buttons[0]->icon().isNull());
    EXPECT_TRUE(matchesGolden(alert->grab().toImage(), "alert"));
    QTest::keyClick(alert, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return alert.isNull(); }, 10000));  // closed and gone
}

}  // namespace
