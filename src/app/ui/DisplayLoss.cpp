#include "app/ui/DisplayLoss.hpp"

#include "platform/x11/X11Display.hpp"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace DisplayLoss {

namespace {

// A message handler can reach nothing but globals.
xcb_connection_t* connection = nullptr;
QtMessageHandler qtHandler = nullptr;
std::function<void()>* ending = nullptr;
bool ended = false;

bool onGuiThread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// On the GUI thread, once Qt's connection has broken: the end is ours. Elsewhere nothing; the
// GUI thread meets the loss next.
void endIfBroken() {
    if (ended || !xcb_connection_has_error(connection) || !onGuiThread()) return;
    ended = true;
    (*ending)();
}

// Qt says why before it exits.
void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    qtHandler(type, context, text);
    endIfBroken();
}

// Qt's Xlib side (a window's title) met the loss: going on, Xlib fills its buffer with
// requests it no longer sends and hands Qt a null request.
void onXlibLoss(Display*, void*) { endIfBroken(); }

}  // namespace

void endWith(std::function<void()> end) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
    connection = x11->connection();
    ending = new std::function<void()>(std::move(end));
    if (x11->display()) {
        X11Display::adopt(x11->display());
        XSetIOErrorExitHandler(x11->display(), onXlibLoss, nullptr);
    }
    qtHandler = qInstallMessageHandler(onMessage);
    // Before the loop's jobs run (a window made, a font loaded), which Qt would do on a broken
    // connection and fault on a reply that never came.
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, endIfBroken);
}

}  // namespace DisplayLoss
