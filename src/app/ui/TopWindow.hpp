#pragma once
#include <QSize>

class QWidget;

// What the application's own windows (the panel window, the first-run window) share.
namespace TopWindow {

// A titled window with a close button, `size` fixed, on the ink background, holding a column
// without margins for its content. Its title bar shows no title of ours, but assistive
// technologies hear its name.
void dress(QWidget& window, QSize size);
// What assistive technologies call each of the application's windows.
void name(QWidget& window);
// The window in the middle of the primary screen.
void centre(QWidget& window);
// Shown, raised and given the focus.
void bringForward(QWidget& window);

}  // namespace TopWindow
