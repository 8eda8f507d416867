#pragma once
#include <functional>

class Log;
class QObject;

// Qt's accessibility bridge is made with the first window or at the loop's start, and then
// reads two properties of the desktop's accessibility launcher (org.a11y.Bus) with calls that
// block the GUI thread up to 25 s each, and joins the accessibility bus there with no time limit
// at all: a launcher that owns its name and does not answer, or a bus that takes the connection
// and never answers, held the whole companion. This asks the launcher first, without blocking,
// one question at a time, and then has every bus the bridge would join take a connection and
// answer Hello within 2 s, on a thread of its own; while one does not, it asks again. Once all
// have answered, or there are none, it makes the bridge (rooted at `application`), which is
// answered at once. With accessibility on, the bridge joins its bus only once the launcher
// has told it where, and what happened before that is never heard: a window shown meanwhile
// opens in silence, with the keyboard on it. So `then`, which makes the windows, runs on the
// GUI thread once the bridge has joined, or after a bound. A wait for the launcher or a bus is
// logged, and its end; one for the bridge, when it passes its bound.
namespace BridgeGate {

void open(Log& log, QObject& application, std::function<void()> then);

}  // namespace BridgeGate
