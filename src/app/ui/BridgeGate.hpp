#pragma once
#include <functional>

class Log;
class QObject;

// Qt's accessibility bridge is made with the first window or at the loop's start, and then
// reads two properties of the desktop's accessibility launcher (org.a11y.Bus) with calls that
// block the GUI thread up to 25 s each: a launcher that owns its name and does not answer held
// the whole companion. This asks the launcher first, without blocking, one question at a time;
// once it answers or there is none, it makes the bridge (rooted at `application`), which is
// answered at once. With accessibility on, the bridge joins its bus only once the launcher
// has told it where, and what happened before that is never heard: a window shown meanwhile
// opens in silence, with the keyboard on it. So `then`, which makes the windows, runs on the
// GUI thread once the bridge has joined, or after a bound. A wait for the launcher is logged, and
// its end; one for the bridge, when it passes its bound.
namespace BridgeGate {

void open(Log& log, QObject& application, std::function<void()> then);

}  // namespace BridgeGate
