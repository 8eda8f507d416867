#include "app/ui/BridgeGate.hpp"

#include "platform/Log.hpp"
#include "platform/dbus/AnnouncedA11yBus.hpp"
#include "platform/dbus/BusHello.hpp"

#include <QAccessible>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace BridgeGate {

namespace {

// Long enough for a launcher or a bus on a loaded machine; a wait past it is logged and asked again.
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
    // Once for each thing the bridge waits for, as long as it keeps waiting for it.
    void waits(const std::string& what) {
        if (what != waitingFor)
            log.write("RevedOzovez: the tray and windows wait for " + what + "; the companion serves meanwhile");
        waitingFor = what;
        waited = true;
    }

    Log& log;
    QObject& application;
    std::function<void()> then;
    bool waited = false;
    std::string waitingFor;
    QTimer* joined = nullptr;  // while the windows wait for the bridge to join its bus
};

void begin(const std::shared_ptr<Gate>& gate);

void makeBridge(const std::shared_ptr<Gate>& gate, bool accessibilityOn) {
    if (gate->waited) gate->log.write("RevedOzovez: the desktop's accessibility service answers; the tray and "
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

// The bridge joins, on the GUI thread and with no time limit, the bus AT_SPI_BUS_ADDRESS
// names, else the one the root window's property names (on X11) and the launcher's when
// accessibility is on. Each must first take a connection and answer Hello within the bound,
// asked on a thread of its own; while one does not, the bridge waits and they are asked again.
void answered(const std::shared_ptr<Gate>& gate, bool accessibilityOn, const std::string& launcherAddress) {
    std::vector<std::pair<std::string, std::string>> buses;  // each address, and where it was given
    const QByteArray variable = qgetenv("AT_SPI_BUS_ADDRESS");
    if (!variable.isEmpty()) buses.emplace_back(variable.toStdString(), "AT_SPI_BUS_ADDRESS");
    else if (!launcherAddress.empty()) buses.emplace_back(launcherAddress, "its launcher");
    const bool rootWindow = variable.isEmpty() && QGuiApplication::platformName().startsWith(QLatin1String("xcb"));
    std::thread([gate, accessibilityOn, buses = std::move(buses), rootWindow]() mutable {
        if (rootWindow)
            if (auto address = AnnouncedA11yBus::onRootWindow())
                buses.emplace_back(*address, "the X root window's AT_SPI_BUS property");
        std::optional<std::string> silent;
        for (const auto& [address, where] : buses)
            if (BusHello::ask(address, askMs) == BusHello::Answer::silent) {
                silent = "the bus at the address " + where + " gives takes a connection and does not answer";
                break;
            }
        QMetaObject::invokeMethod(&gate->application, [gate, accessibilityOn, silent] {
            if (!silent) return makeBridge(gate, accessibilityOn);
            gate->waits("the accessibility bus (" + *silent + ")");
            begin(gate);
        }, Qt::QueuedConnection);
    }).detach();
}

// Where the launcher has the bus: the bridge asks it once it hears accessibility is on.
void askAddress(const std::shared_ptr<Gate>& gate) {
    QDBusMessage get = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    get.setAutoStartService(false);
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get, askMs), &gate->application);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &gate->application, [gate, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QString> reply = *watcher;
        const QDBusError::ErrorType error = reply.error().type();
        if (error == QDBusError::NoReply || error == QDBusError::Timeout) {
            gate->waits("the desktop's accessibility launcher (org.a11y.Bus), which does not answer");
            return askAddress(gate);
        }
        // A launcher that gives none leaves the bridge with no bus of its asking.
        answered(gate, true, reply.isError() ? "" : reply.value().toStdString());
    });
}

// Qt's bridge takes accessibility as on when either property is true, or by its own switch.
void ask(const std::shared_ptr<Gate>& gate, const QString& property) {
    QDBusMessage get = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus",
                                                      "org.freedesktop.DBus.Properties", "Get");
    get << QStringLiteral("org.a11y.Status") << property;
    // A launcher not running is one the bridge does not ask; starting one is not this question's job.
    get.setAutoStartService(false);
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get, askMs), &gate->application);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &gate->application, [gate, watcher, property] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        const QDBusError::ErrorType error = reply.error().type();
        if (error == QDBusError::NoReply || error == QDBusError::Timeout) {
            gate->waits("the desktop's accessibility launcher (org.a11y.Bus), which does not answer");
            return ask(gate, property);
        }
        // With no launcher the bridge never joins a bus of its asking, whatever its switch says.
        if (reply.isError()) return answered(gate, false, "");
        static const bool alwaysOn = qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
        const bool on = alwaysOn || reply.value().variant().toBool();
        if (!on && property == QLatin1String("IsEnabled")) return ask(gate, QStringLiteral("ScreenReaderEnabled"));
        if (on) return askAddress(gate);
        answered(gate, false, "");
    });
}

void begin(const std::shared_ptr<Gate>& gate) {
    // Given a bus by this variable, the bridge joins it and asks no launcher.
    if (!qEnvironmentVariableIsEmpty("AT_SPI_BUS_ADDRESS")) return answered(gate, false, "");
    // Without a session bus the bridge joins nothing.
    if (!QDBusConnection::sessionBus().isConnected()) return makeBridge(gate, false);
    ask(gate, QStringLiteral("IsEnabled"));
}

}  // namespace

void open(Log& log, QObject& application, std::function<void()> then) {
    begin(std::make_shared<Gate>(log, application, std::move(then)));
}

}  // namespace BridgeGate
