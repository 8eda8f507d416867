#pragma once
#include <functional>

class Log;
class QObject;

// Qt's accessibility bridge is made with the first window or at the loop's start, and then
// reads two properties of the desktop's accessibility launcher (org.a11y.Bus) with calls that
// block the GUI thread up to 25 s each: a launcher that owns its name and does not answer held
// the whole companion. This asks the launcher first, without blocking, one question at a time,
// and calls `then` on the GUI thread once it answers or there is none; the bridge, made after
// that, is answered at once. A wait is logged once, and its end.
namespace BridgeGate {

void open(Log& log, QObject& owner, std::function<void()> then);

}  // namespace BridgeGate
