#pragma once
#include <functional>

// What the process does when its X server goes away under Qt. Qt's platform plugin meets a
// broken connection by calling exit() on the GUI thread, and its handler for the connection's
// Xlib side by calling exit() on whichever thread met the loss first: the static objects of the
// process are then destroyed under the threads that still use them (a crash, or a corrupted
// heap), and two threads may run exit() at once. This takes both ends from Qt.
namespace DisplayLoss {

// From now on a loss of Qt's X connection ends no other thread's work, and once Qt says its
// connection broke, `end` runs on the GUI thread in place of Qt's exit; it must not return (Qt
// exits when it does). Call after the application object is made; without an X connection
// (another platform) it does nothing.
void endWith(std::function<void()> end);

}  // namespace DisplayLoss
