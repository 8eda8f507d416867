// The UI tests' entry: one Qt application for the whole program, on the offscreen platform
// unless the caller chose one, in the Inter font so renderings match the goldens anywhere, seen
// by assistive technologies as the companion's is, with a screen reader's events heard. No tray of a test reaches the desktop's
// session bus: a test that wants one starts its own.
#include "AccessibilityEvents.hpp"
#include "app/ui/AccessibleApplication.hpp"

#include <QApplication>
#include <QFont>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/session-bus");
    ::testing::InitGoogleTest(&argc, argv);
    AccessibleApplication::install();
    QApplication application(argc, argv);
    AccessibleApplication::install();
    AccessibilityEvents::listen();
    application.setFont(QFont("Inter", 10));
    return RUN_ALL_TESTS();
}
