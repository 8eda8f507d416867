#pragma once

// The application as assistive technologies see it. Qt's own view of it lists every top-level
// window but the popups, so a screen reader walking the tree would not find the tray's panel,
// which is a popup (a click anywhere outside closes it, whatever the window manager does); this
// one lists the popups that show after Qt's windows.
namespace AccessibleApplication {

// Before the application is made, so that no interface of Qt's stands for it first.
void install();

}  // namespace AccessibleApplication
