#include "app/ui/Desktop.hpp"

#include "app/ui/AccessibleApplication.hpp"
#include "app/ui/BridgeGate.hpp"
#include "app/ui/DialogAlerts.hpp"
#include "app/ui/DisplayLoss.hpp"
#include "app/ui/PanelHost.hpp"
#include "app/ui/QtMainLoop.hpp"
#include "core/daemon/Daemon.hpp"
#include "core/entry/Launcher.hpp"
#include "core/entry/Setup.hpp"
#include "core/panel/DaemonPanelCore.hpp"
#include "core/panel/PrivacyPolicy.hpp"
#include "core/panel/UpdateCheck.hpp"
#include "platform/Clock.hpp"
#include "platform/Log.hpp"
#include "platform/process/Executor.hpp"
#include "platform/process/ProcessRunner.hpp"
#include "platform/process/SerialQueue.hpp"

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>

#include <cstdio>
#include <cstdlib>

#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace Desktop {

namespace {

// The pipe through which a stop signal reaches Qt's loop: a signal handler may do no more than
// write to it, and a handler can reach nothing but a global.
int stopPipe[2] = {-1, -1};

void onStopSignal(int) {
    const char byte = 1;
    (void)!::write(stopPipe[1], &byte, 1);
}

// A stop of the service (SIGTERM) or Ctrl-C (SIGINT) quits the loop as Quit does.
void quitOnStopSignals(QApplication& application) {
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT}) ::sigaction(signal, &action, nullptr);
    auto* notifier = new QSocketNotifier(stopPipe[0], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, [] { QApplication::quit(); });
}

std::string value(const std::map<std::string, std::string>& environment, const std::string& name) {
    const auto found = environment.find(name);
    return found == environment.end() ? "" : found->second;
}

bool waylandAnswers(const std::string& display, const std::string& runtimeDir) {
    const std::string path = display.starts_with("/") ? display : runtimeDir + "/" + display;
    sockaddr_un address{};
    if (runtimeDir.empty() && !display.starts_with("/")) return false;
    if (path.size() >= sizeof(address.sun_path)) return false;
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

// The windows until Qt's accessibility bridge lets them be made: a "show" meanwhile is kept for
// them. Answered as a copy without a display, a start would restart the service to give it one.
class WindowsToCome final : public Windows {
public:
    void reopen() override { asked = true; }
    bool asked = false;
};

bool x11Answers(const std::string& display) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const bool answered = connection && xcb_connection_has_error(connection) == 0;
    if (connection) xcb_disconnect(connection);
    return answered;
}

}  // namespace

bool displayAnswers(const std::map<std::string, std::string>& environment) {
    const std::string wayland = value(environment, "WAYLAND_DISPLAY");
    if (!wayland.empty() && waylandAnswers(wayland, value(environment, "XDG_RUNTIME_DIR"))) return true;
    const std::string x11 = value(environment, "DISPLAY");
    return !x11.empty() && x11Answers(x11);
}

[[noreturn]] void run(int argc, char** argv, Platform platform,
        const std::function<std::unique_ptr<Daemon>(Executor& main, std::function<void()> quit)>& makeDaemon) {
    // Qt's loop stays off GLib's default context: the accessibility library ties each
    // application's direct connection to that context, and this thread reading them would take
    // replies from under capture's own thread (its calls then time out).
    // Qt takes an empty value as unset; the user's value comes back for the programs we start.
    const bool noGlibSet = qEnvironmentVariableIsSet("QT_NO_GLIB");
    const bool noGlibEmpty = qEnvironmentVariableIsEmpty("QT_NO_GLIB");
    if (noGlibEmpty) qputenv("QT_NO_GLIB", "1");
    AccessibleApplication::install();
    QApplication application(argc, argv);
    AccessibleApplication::install();
    if (noGlibEmpty && noGlibSet) qputenv("QT_NO_GLIB", QByteArray());
    else if (noGlibEmpty) qunsetenv("QT_NO_GLIB");
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt gives it to the windows as their class, the one the desktop entry names.
    QApplication::setApplicationName(Launcher::windowClass);
    // Its windows belong to the installed desktop entry and wear its icon.
    QGuiApplication::setDesktopFileName(Setup::label);
    QApplication::setWindowIcon(QIcon::fromTheme(Setup::label));
    quitOnStopSignals(application);
    QtMainLoop loop;
    SerialQueue panelQueue("revedozovez.panel");
    DialogAlerts alerts;
    std::unique_ptr<Daemon> daemon;
    std::unique_ptr<DaemonPanelCore> core;
    std::unique_ptr<UpdateCheck> updates;
    std::unique_ptr<PrivacyPolicy> privacy;
    PanelHost* host = nullptr;
    WindowsToCome* toCome = nullptr;
    // Made on the loop, as everything the daemon does at start-up; the windows once Qt's
    // accessibility bridge can be made without holding the loop, and can be heard.
    const auto makeWindows = [&] {
        core = std::make_unique<DaemonPanelCore>(*daemon);
        updates = std::make_unique<UpdateCheck>(UpdateCheck::Layers{
            .http = platform.http,
            .runner = platform.runner,
            .main = loop,
            .programs = platform.programs,
            .defaults = platform.defaults,
            .alerts = alerts,
            .log = platform.log,
            .version = platform.version,
            .updater = platform.updater,
            .marker = platform.supportDir + "/update-checked",
        });
        privacy = std::make_unique<PrivacyPolicy>(PrivacyPolicy::Layers{
            .runner = platform.runner,
            .main = loop,
            .programs = platform.programs,
            .defaults = platform.defaults,
            .alerts = alerts,
            .log = platform.log,
        });
        auto windows = std::make_unique<PanelHost>(PanelHost::Layers{
            .core = *core,
            .main = loop,
            .work = panelQueue,
            .clock = platform.clock,
            .calendar = daemon->calendar(),
            .defaults = platform.defaults,
            .log = platform.log,
            .lid = daemon->lid(),
            .profile = platform.profile,
            .version = platform.version,
            .checkForUpdates = [&updates] { updates->check(); },
            .openPrivacy = [&privacy] { privacy->open(); },
            .quit = [] { QApplication::quit(); },
            .openedByUser = platform.openedByUser,
        });
        host = windows.get();
        const bool shownMeanwhile = toCome->asked;
        daemon->setWindows(std::move(windows));
        host->startUI();
        if (shownMeanwhile) host->reopen();
    };
    loop.post([&] {
        daemon = makeDaemon(loop, [] { QApplication::quit(); });
        auto waiting = std::make_unique<WindowsToCome>();
        toCome = waiting.get();
        daemon->setWindows(std::move(waiting));
        BridgeGate::open(platform.log, application, makeWindows);
    });
    // Quit, a stop or the display's end: the process ends once the ingester has committed what
    // it was writing; nothing is taken down piece by piece while queues may still hold jobs.
    const auto stop = [&] {
        platform.log.write("RevedOzovez: stopping");
        if (daemon) daemon->stop();
        std::fflush(nullptr);
    };
    DisplayLoss::endWith([&] {
        platform.log.write("RevedOzovez: the display went away; ending, to be started again without the tray and "
                           "windows");
        stop();
        std::_Exit(displayGoneStatus);
    });
    // The core loop's own: the application's would make the accessibility bridge first, before
    // the gate.
    const int status = QCoreApplication::exec();
    stop();
    std::_Exit(status);
}

}  // namespace Desktop
