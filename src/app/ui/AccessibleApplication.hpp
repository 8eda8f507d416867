#pragma once
#include <QAccessible>
#include <QString>

class QWidget;

// The application as assistive technologies see it. Qt's own view of it lists every top-level
// window but the popups, so a screen reader walking the tree would not find the tray's panel,
// which is a popup (a click anywhere outside closes it, whatever the window manager does); this
// one lists the popups that show after Qt's windows. It also tells what the kit's own widgets
// are where Qt cannot: a window, a heading, a picture.
namespace AccessibleApplication {

// Before the application is made, so that no interface of Qt's stands for it first, and again
// once it is made, so that ours is asked before the one Qt's widgets bring.
void install();

// `widget` is a `role` named `name` to assistive technologies. Qt makes a widget's interface as
// soon as it gets a parent or a text; one made before it was told its role is replaced.
void present(QWidget& widget, QAccessible::Role role, const QString& name);

// Qt tells of a window's activation, but a popup is never activated: this tells that `popup`
// opened or closed (from its show and hide events), as an activation and a deactivation.
void tellActivation(QWidget& popup);

}  // namespace AccessibleApplication
