#include "app/ui/BridgeGate.hpp"

#include "platform/Log.hpp"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QObject>
#include <QTimer>

#include <memory>

namespace BridgeGate {

namespace {

// Long enough for a launcher on a loaded machine; a wait past it is logged and asked again.
constexpr int askMs = 2000;
// How long the windows wait for the bridge to join the accessibility bus before they open anyway.
constexpr int joinMs = 5000;

struct Gate : QAccessible::ActivationObserver {
    Gate(Log& log_, QObject& application_, std::function<void()> then_)
        : log(log_), application(application_), then(std::move(then_)) {}

    void accessibilityActiveChanged(bool active) override {
        // Queued: the bridge says it is active before it has made what sends its events.
        if (active) QMetaObject::invokeMethod(joined, [this] { opened(); }, Qt::QueuedConnection);
    }
    void opened() {
        if (!joined) return;
        QAccessible::removeActivationObserver(this);
        joined->deleteLater();
        joined = nullptr;
        then();
    }

    Log& log;
    QObject& application;
    std::function<void()> then;
    bool waited = false;
    QTimer* joined = nullptr;  // while the windows wait for the bridge to join its bus
};

void makeBridge(const std::shared_ptr<Gate>& gate, bool accessibilityOn) {
    if (gate->waited) gate->log.write("RevedOzovez: the desktop's accessibility launcher answered; the tray and "
                                      "windows are shown");
    QAccessible::setRootObject(&gate->application);
    if (!accessibilityOn || QAccessible::isActive()) return gate->then();
    gate->joined = new QTimer(&gate->application);
    gate->joined->setSingleShot(true);
    // The timer's connection keeps the gate until the bridge joins or the bound passes.
    QObject::connect(gate->joined, &QTimer::timeout, gate->joined, [gate] {
        gate->log.write("RevedOzovez: the accessibility bridge did not join the desktop's accessibility bus within " +
                        std::to_string(joinMs / 1000) +
                        " s; the tray and windows are shown, though a screen reader may not hear them open");
        gate->opened();
    });
    QAccessible::installActivationObserver(gate.get());
    gate->joined->start(joinMs);
}

// Qt's bridge takes accessibility as on when either property is true, or by its own switch.
void ask(const std::shared_ptr<Gate>& gate, const QString& property) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return makeBridge(gate, false);  // the bridge finds no launcher either
    QDBusMessage get = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus",
                                                      "org.freedesktop.DBus.Properties", "Get");
    get << QStringLiteral("org.a11y.Status") << property;
    // A launcher not running is one the bridge does not ask; starting one is not this question's job.
    get.setAutoStartService(false);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(get, askMs), &gate->application);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &gate->application, [gate, watcher, property] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        const QDBusError::ErrorType error = reply.error().type();
        if (error == QDBusError::NoReply || error == QDBusError::Timeout) {
            if (!gate->waited)
                gate->log.write("RevedOzovez: the tray and windows wait for the desktop's accessibility launcher "
                                "(org.a11y.Bus), which does not answer; the companion serves meanwhile");
            gate->waited = true;
            return ask(gate, property);
        }
        // With no launcher the bridge never joins a bus of its asking, whatever its switch says.
        if (reply.isError()) return makeBridge(gate, false);
        static const bool alwaysOn = qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
        const bool on = alwaysOn || reply.value().variant().toBool();
        if (!on && property == QLatin1String("IsEnabled")) return ask(gate, QStringLiteral("ScreenReaderEnabled"));
        makeBridge(gate, on);
    });
}

}  // namespace

void open(Log& log, QObject& application, std::function<void()> then) {
    auto gate = std::make_shared<Gate>(log, application, std::move(then));
    // Given a bus by this variable, the bridge joins it and asks no launcher.
    if (!qEnvironmentVariableIsEmpty("AT_SPI_BUS_ADDRESS")) return makeBridge(gate, false);
    ask(gate, QStringLiteral("IsEnabled"));
}

}  // namespace BridgeGate
