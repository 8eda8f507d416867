#include "app/ui/BridgeGate.hpp"

#include "platform/Log.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QObject>

#include <memory>

namespace BridgeGate {

namespace {

// Long enough for a launcher on a loaded machine; a wait past it is logged and asked again.
constexpr int askMs = 2000;

struct Gate {
    Log& log;
    QObject& owner;
    std::function<void()> then;
    bool waited = false;
};

void ask(const std::shared_ptr<Gate>& gate) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return gate->then();  // the bridge finds no launcher either
    QDBusMessage get = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus",
                                                      "org.freedesktop.DBus.Properties", "Get");
    get << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
    // A launcher not running is one the bridge does not ask; starting one is not this question's job.
    get.setAutoStartService(false);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(get, askMs), &gate->owner);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &gate->owner, [gate, watcher] {
        watcher->deleteLater();
        const QDBusError::ErrorType error = watcher->error().type();
        if (error == QDBusError::NoReply || error == QDBusError::Timeout) {
            if (!gate->waited)
                gate->log.write("RevedOzovez: the tray and windows wait for the desktop's accessibility launcher "
                                "(org.a11y.Bus), which does not answer; the companion serves meanwhile");
            gate->waited = true;
            return ask(gate);
        }
        if (gate->waited) gate->log.write("RevedOzovez: the desktop's accessibility launcher answered; the tray and "
                                          "windows are shown");
        gate->then();
    });
}

}  // namespace

void open(Log& log, QObject& owner, std::function<void()> then) {
    // Given a bus by this variable, the bridge joins it and asks no launcher.
    if (!qEnvironmentVariableIsEmpty("AT_SPI_BUS_ADDRESS")) return then();
    ask(std::make_shared<Gate>(Gate{log, owner, std::move(then)}));
}

}  // namespace BridgeGate
