// The tray on a session bus of its own, with a fake StatusNotifierWatcher that comes, goes and
// comes back, and one whose tray host comes late.
#include "FakeLog.hpp"
#include "PanelFixture.hpp"
#include "PipedChild.hpp"
#include "PrivateBus.hpp"
#include "TempDir.hpp"
#include "app/ui/Tray.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QTest>

#include <csignal>
#include <functional>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A fake watcher in `folder` on the bus at `address`, stopped when this goes.
class FakeWatcher {
public:
    FakeWatcher(const std::string& address, const std::string& folder, bool hostLater = false)
        : child_(arguments(address, folder, hostLater)) {}
    ~FakeWatcher() { ::kill(child_.pid(), SIGTERM); }

private:
    static std::vector<std::string> arguments(const std::string& address, const std::string& folder, bool hostLater) {
        fs::create_directories(folder);
        std::vector<std::string> argv{"/usr/bin/env", "DBUS_SESSION_BUS_ADDRESS=" + address, REVEDOZOVEZ_SNI_WATCHER,
                                      folder};
        if (hostLater) argv.push_back("--host-later");
        return argv;
    }
    PipedChild child_;
};

struct TrayWatcherTest : PanelFixture {
    void SetUp() override {
        if (::access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "/usr/bin/dbus-daemon is missing: install dbus-daemon";
        ASSERT_FALSE(bus.address().empty());
        static int connections = 0;
        connection = QDBusConnection::connectToBus(QString::fromStdString(bus.address()),
                                                   QString("tray-test-%1").arg(++connections));
        ASSERT_TRUE(connection.isConnected());
    }
    void TearDown() override {
        tray.reset();
        QDBusConnection::disconnectFromBus(connection.name());
    }
    // The services that registered with the watcher of `folder`.
    std::vector<std::string> items(const std::string& folder) const {
        std::ifstream in(folder + "/items");
        std::vector<std::string> services;
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) services.push_back(line);
        return services;
    }
    static bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 20000); }

    PrivateBus bus;
    TempDir dir;
    QDBusConnection connection{""};
    FakeLog log;
    std::unique_ptr<Tray> tray;
};

// A panel often starts after the companion (the user unit starts first at login), and may
// restart: its watcher gets the item each time, and Qt's icon shows only while none runs.
TEST_F(TrayWatcherTest, AWatcherThatComesLaterGetsTheItemAndQtsIconGoes) {
    tray = std::make_unique<Tray>(context, log, connection);
    ASSERT_TRUE(waitFor([&] { return tray->embeddedShown(); })) << "no icon while no watcher runs";
    // Offscreen there is no older tray either: the log says what opens the panel.
    EXPECT_TRUE(log.contains("the desktop shows no tray"));

    auto first = std::make_unique<FakeWatcher>(bus.address(), dir.file("first"));
    ASSERT_TRUE(waitFor([&] { return items(dir.file("first")).size() == 1; })) << "the item did not register";
    EXPECT_TRUE(waitFor([&] { return !tray->embeddedShown(); }));

    first.reset();
    EXPECT_TRUE(waitFor([&] { return tray->embeddedShown(); })) << "no icon once the watcher went";
    log.clear();
    FakeWatcher second(bus.address(), dir.file("second"));
    EXPECT_TRUE(waitFor([&] { return items(dir.file("second")).size() == 1; })) << "the new watcher did not get the item";
    EXPECT_TRUE(waitFor([&] { return !tray->embeddedShown(); }));
    EXPECT_FALSE(log.contains("no tray")) << "the mark shows";
}

// A watcher without a host shows nothing: Qt's icon is offered to an older tray (offscreen there
// is none, and the log says so), and the item follows the host that comes later; then Qt's icon
// goes, or it would be a second mark.
TEST_F(TrayWatcherTest, AWatcherWithoutAHostIsLoggedAndTheHostIsFollowed) {
    FakeWatcher watcher(bus.address(), dir.file("tray"), true);
    ASSERT_TRUE(waitFor([&] { return fs::exists(dir.file("tray/ready")); }));
    tray = std::make_unique<Tray>(context, log, connection);
    ASSERT_TRUE(waitFor([&] { return log.contains("no tray shows its items"); })) << "nothing logged";
    EXPECT_EQ(items(dir.file("tray")).size(), 1u);
    EXPECT_TRUE(tray->embeddedShown());
    EXPECT_EQ(tray->shown(), StatusNotifierItem::Shown::noHost);

    std::ofstream(dir.file("tray/host")).close();
    EXPECT_TRUE(waitFor([&] { return tray->shown() == StatusNotifierItem::Shown::shown; }));
    EXPECT_FALSE(tray->embeddedShown());
}

// What a start by the user asks before it opens the panel: whether the desktop shows the mark
// anywhere, told once the bus has said. Offscreen there is no older tray, so only a host does.
TEST_F(TrayWatcherTest, WhetherTheMarkShowsIsToldOnceTheBusHasSaid) {
    const auto told = [&](const char* what) {
        std::vector<bool> calls;
        tray->whenKnown([&](bool shown) { calls.push_back(shown); });
        EXPECT_TRUE(waitFor([&] { return !calls.empty(); })) << what << ": never told";
        // Asked again once it is known: told at once.
        tray->whenKnown([&](bool shown) { calls.push_back(shown); });
        EXPECT_EQ(calls.size(), 2u) << what;
        EXPECT_EQ(calls.front(), calls.back()) << what;
        return !calls.empty() && calls.front();
    };
    tray = std::make_unique<Tray>(context, log, connection);
    EXPECT_FALSE(told("no watcher"));

    tray.reset();
    FakeWatcher watcher(bus.address(), dir.file("tray"), true);
    ASSERT_TRUE(waitFor([&] { return fs::exists(dir.file("tray/ready")); }));
    tray = std::make_unique<Tray>(context, log, connection);
    EXPECT_FALSE(told("a watcher without a host"));

    std::ofstream(dir.file("tray/host")).close();
    ASSERT_TRUE(waitFor([&] { return tray->shown() == StatusNotifierItem::Shown::shown; }));
    tray.reset();
    tray = std::make_unique<Tray>(context, log, connection);
    EXPECT_TRUE(told("a watcher whose host shows the item"));
}

// Activate carries the point as two 32-bit integers; anything else is refused, not guessed at.
TEST_F(TrayWatcherTest, AnActivationWithOtherArgumentsIsRefused) {
    tray = std::make_unique<Tray>(context, log, connection);
    QDBusConnection caller = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "tray-test-caller");
    const QString service = QString("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
    const auto activate = [&](const QVariantList& arguments) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate");
        call.setArguments(arguments);
        QDBusPendingCall pending = caller.asyncCall(call);
        EXPECT_TRUE(waitFor([&] { return pending.isFinished(); }));
        return pending.reply();
    };
    EXPECT_EQ(activate({QString("300"), QString("12")}).errorName(), "org.freedesktop.DBus.Error.InvalidArgs");
    EXPECT_EQ(activate({300u, 12u}).errorName(), "org.freedesktop.DBus.Error.InvalidArgs");
    EXPECT_FALSE(tray->popup());
    EXPECT_EQ(activate({300, 12}).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(tray->popup());
    EXPECT_TRUE(tray->popup()->isVisible());
    QDBusConnection::disconnectFromBus("tray-test-caller");
}

}  // namespace
