#include "app/ui/DisplayLoss.hpp"

#include "platform/x11/X11Display.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>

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

// Qt says why before it exits: once its connection has broken, the end is ours. Another
// thread's message goes by; the GUI thread's own check of the connection follows.
void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    qtHandler(type, context, text);
    if (ended || !xcb_connection_has_error(connection) || !onGuiThread()) return;
    ended = true;
    (*ending)();
}

}  // namespace

void endWith(std::function<void()> end) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
    if (x11->display()) X11Display::adopt(x11->display());
    connection = x11->connection();
    ending = new std::function<void()>(std::move(end));
    qtHandler = qInstallMessageHandler(onMessage);
}

}  // namespace DisplayLoss
