// The real companion on a desktop: its own Xvfb, a private session bus with a fake tray host,
// the tray item, its tooltip, its panel, the running mark, the "show" tool's windows; and
// headless without a display.
#include "Companion.hpp"
#include "Contrast.hpp"
#include "DesktopSession.hpp"
#include "FreePort.hpp"
#include "MappedWindows.hpp"
#include "PipedChild.hpp"
#include "ShellOutput.hpp"
#include "TempDir.hpp"
#include "WaitUntil.hpp"
#include "app/ui/Desktop.hpp"
#include "app/ui/Mark.hpp"
#include "core/control/Control.hpp"
#include "kit/time/Time.hpp"
#include "platform/Clock.hpp"
#include "platform/files/Paths.hpp"

#include <QImage>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <csignal>
#include <unistd.h>

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

bool installed(const char* program) {
    return ::access(program, X_OK) == 0;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class PanelEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto [program, package] : {std::pair{"/usr/bin/Xvfb", "xvfb"}, {"/usr/bin/dbus-daemon", "dbus-daemon"},
                                        {"/usr/bin/dbus-send", "dbus-bin"}, {"/usr/bin/xwininfo", "x11-utils"}})
            if (!installed(program)) GTEST_SKIP() << program << " is missing: install the package " << package;
        fs::create_directories(home.file("run"));
        fs::create_directories(home.file("tray"));
        fs::create_directories(home.file(".claude/projects/proj"));
        session = std::make_unique<DesktopSession>(std::vector<std::string>{}, "1280x900x24");
        ASSERT_FALSE(session->missing()) << *session->missing() << " did not start";
        display = session->display();
        busAddress = session->bus();
        if (startsWithWatcher) startWatcher();
    }
    // `hostLater`: no tray host shows the watcher's items until the file tray/host exists.
    void startWatcher(bool hostLater = false) {
        std::vector<std::string> argv{"/usr/bin/env", "DBUS_SESSION_BUS_ADDRESS=" + busAddress, REVEDOZOVEZ_SNI_WATCHER,
                                      home.file("tray")};
        if (hostLater) argv.push_back("--host-later");
        watcher = std::make_unique<PipedChild>(argv);
        ASSERT_TRUE(waitUntil([&] { return fs::exists(home.file("tray/ready")); })) << "the fake watcher did not start";
    }
    // An older (XEmbed) tray on the display, which writes what docks in xembed/.
    void startOlderTray() {
        fs::create_directories(home.file("xembed"));
        olderTray = std::make_unique<PipedChild>(
            std::vector<std::string>{"/usr/bin/env", "DISPLAY=" + display, REVEDOZOVEZ_XEMBED_TRAY, home.file("xembed")});
        ASSERT_TRUE(waitUntil([&] { return fs::exists(home.file("xembed/ready")); })) << "the older tray did not start";
    }
    void TearDown() override {
        companion.kill(SIGKILL);
        // None of them ends when its input closes.
        for (const auto* child : {olderTray.get(), watcher.get()})
            if (child) ::kill(child->pid(), SIGTERM);
    }

    std::vector<std::string> environment(bool withDisplay) const {
        std::vector<std::string> variables = {"HOME=" + home.path(), "XDG_RUNTIME_DIR=" + home.file("run"),
                                              "PATH=/usr/bin:/bin", "QUOBEL_PORT=" + std::to_string(port),
                                              "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + home.file("run/no-bus"),
                                              "DBUS_SESSION_BUS_ADDRESS=" + busAddress};
        if (withDisplay) {
            variables.push_back("DISPLAY=" + display);
            variables.push_back("QT_QPA_PLATFORM=xcb");
        }
        return variables;
    }
    Paths paths() const { return Paths::fromEnvironment({{"HOME", home.path()}}); }
    std::optional<Control::Answer> ask(const std::string& tool) const {
        return Control::ask(Control::mcpPath(paths()), tool, Json::object()).answer;
    }
    // How many windows of that size are mapped on the display.
    int mapped(const std::string& size) const { return mappedWindows(display, size); }
    // Where the one viewable window of that size sits, as "+x+y"; empty unless there is one.
    std::string placed(const std::string& size) const {
        const auto places = mappedPlaces(display, size);
        return places.size() == 1 ? places[0] : "";
    }
    std::vector<std::string> items() const {
        std::vector<std::string> services;
        std::istringstream lines(readAll(home.file("tray/items")));
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) services.push_back(line);
        return services;
    }
    // The newest icon the tray host saw, or a null image.
    QImage lastIcon() const {
        QImage last;
        for (int n = 0; fs::exists(home.file("tray/icon-" + std::to_string(n) + ".png")); ++n)
            last = QImage(QString::fromStdString(home.file("tray/icon-" + std::to_string(n) + ".png")));
        return last;
    }
    static bool sameMark(const QImage& icon, bool running) {
        if (icon.isNull()) return false;
        const QImage mark = Mark::image(running, icon.width() / qreal(Mark::size)).convertToFormat(QImage::Format_ARGB32);
        const QImage seen = icon.convertToFormat(QImage::Format_ARGB32);
        if (mark.size() != seen.size()) return false;
        const auto near = [](int a, int b) { return std::abs(a - b) <= 2; };
        for (int y = 0; y < mark.height(); ++y)
            for (int x = 0; x < mark.width(); ++x) {
                const QRgb a = mark.pixel(x, y), b = seen.pixel(x, y);
                if (!near(qAlpha(a), qAlpha(b)) || (qAlpha(a) == 255 && !near(qBlue(a), qBlue(b)))) return false;
            }
        return true;
    }
    void setFirstRunDone() {
        fs::create_directories(home.file(".config/RevedOzovez"));
        std::ofstream(home.file(".config/RevedOzovez/defaults.json")) << R"({"onboarding.done": true})";
    }

    TempDir home;
    uint16_t port = freePort();
    std::unique_ptr<DesktopSession> session;
    std::unique_ptr<PipedChild> watcher, olderTray;
    std::string display, busAddress;
    bool startsWithWatcher = true;
    Companion companion;
};

TEST_F(PanelEndToEndTest, TheTrayItemItsPanelTheRunningMarkAndTheShowTool) {
    ASSERT_TRUE(companion.start(environment(true)));
    // The first start shows the first-run window.
    EXPECT_TRUE(waitUntil([&] { return mapped("520x620") == 1; }));
    ASSERT_TRUE(waitUntil([&] { return items().size() == 1; })) << "no tray item registered";
    ASSERT_TRUE(waitUntil([&] { return sameMark(lastIcon(), false); })) << "the item's icon is not the idle mark";
    // Hosts that theme the mark draw it in their panel's colour; the pixmaps stand out on both kinds.
    EXPECT_TRUE(waitUntil([&] { return readAll(home.file("tray/icon-name")) == "com.revedozovez.companion-symbolic"; }))
        << readAll(home.file("tray/icon-name"));
    ASSERT_TRUE(waitUntil([&] { return fs::exists(home.file("tray/overlay-name")); }));
    EXPECT_EQ(readAll(home.file("tray/overlay-name")), "") << "an emblem while idle";
    for (const QColor& panel : {QColor(Qt::black), QColor(Qt::white)})
        EXPECT_GE(weakestBarContrast(lastIcon(), panel), 3.0) << panel.name().toStdString();
    // A screen reader hears the mark's tooltip: the name, and the panel's activity line.
    EXPECT_TRUE(waitUntil([&] { return readAll(home.file("tray/tooltip")) == "Vazezi Ruvuru\n0 sessions today"; }))
        << readAll(home.file("tray/tooltip"));

    // Activating the item opens the panel beside the point the tray names, inside the screen
    // (1280 x 900: a point near the bottom-right corner puts it above, against the right
    // edge); activating it again closes it.
    const auto activate = [&](int x, int y) {
        return std::system(("DBUS_SESSION_BUS_ADDRESS='" + busAddress + "' /usr/bin/dbus-send --session --print-reply --dest=" +
                            items()[0] + " /StatusNotifierItem org.kde.StatusNotifierItem.Activate int32:" + std::to_string(x) +
                            " int32:" + std::to_string(y) + " >/dev/null")
                               .c_str());
    };
    ASSERT_EQ(activate(1200, 880), 0);
    EXPECT_TRUE(waitUntil([&] { return placed("360x660") == "+920+216"; })) << placed("360x660");
    ASSERT_EQ(activate(1200, 880), 0);
    EXPECT_TRUE(waitUntil([&] { return mapped("360x660") == 0; }));
    ASSERT_EQ(activate(300, 12), 0);
    EXPECT_TRUE(waitUntil([&] { return placed("360x660") == "+120+16"; })) << placed("360x660");
    ASSERT_EQ(activate(300, 12), 0);
    EXPECT_TRUE(waitUntil([&] { return mapped("360x660") == 0; }));

    // "show" before the first run is finished: the first-run window, still one.
    ASSERT_TRUE(ask("show"));
    EXPECT_TRUE(waitUntil([&] { return mapped("520x620") == 1; }));
    EXPECT_EQ(mapped("360x660"), 0);
    // Once it is: the panel window, and a second "show" raises the same one.
    setFirstRunDone();
    ASSERT_TRUE(ask("show"));
    EXPECT_TRUE(waitUntil([&] { return mapped("360x660") == 1; }));
    ASSERT_TRUE(ask("show"));
    EXPECT_FALSE(waitUntil([&] { return mapped("360x660") > 1; }, 2s));

    // An agent writes: the mark runs.
    const std::string line =
        Json{{"type", "user"}, {"sessionId", "s1"}, {"uuid", "u1"}, {"timestamp", Time::string(Date{SystemClock().nowMs()})},
             {"cwd", "/work/proj"}, {"message", {{"role", "user"}, {"content", "hello"}}}}
            .dump();
    std::ofstream(home.file(".claude/projects/proj/s1.jsonl"), std::ios::app) << line << "\n";
    EXPECT_TRUE(waitUntil([&] { return sameMark(lastIcon(), true); })) << "the mark did not turn to running";
    // Read again only when the item says its tooltip changed.
    EXPECT_TRUE(waitUntil([&] { return readAll(home.file("tray/tooltip")) == "Vazezi Ruvuru\nAn agent is working now"; }))
        << readAll(home.file("tray/tooltip"));
    // Hosts that theme the mark show the working state with an emblem.
    EXPECT_TRUE(waitUntil([&] { return readAll(home.file("tray/overlay-name")) == "media-playback-start"; }))
        << readAll(home.file("tray/overlay-name"));
}

// At login the companion's unit may start before the desktop's panel and its watcher: the item
// registers when the watcher comes.
struct PanelBeforeTrayTest : PanelEndToEndTest {
    PanelBeforeTrayTest() { startsWithWatcher = false; }
};

TEST_F(PanelBeforeTrayTest, AWatcherThatStartsLaterGetsTheItem) {
    ASSERT_TRUE(companion.start(environment(true)));
    ASSERT_TRUE(waitUntil([&] { return mapped("520x620") == 1; })) << "the first-run window did not show";
    startWatcher();
    ASSERT_TRUE(waitUntil([&] { return items().size() == 1; })) << "no tray item registered";
    EXPECT_TRUE(waitUntil([&] { return sameMark(lastIcon(), false); })) << "the item's icon is not the idle mark";
}

// GNOME's own desktop shows no tray items: no watcher, no older tray. A start by the service at
// login stays quiet there; one by the user (from the menu entry, so without the service's
// marker) opens the panel, whose window carries the class the desktop entry names.
TEST_F(PanelBeforeTrayTest, WithNowhereToShowTheMarkAUserStartOpensThePanelAndTheServicesStaysQuiet) {
    if (!installed("/usr/bin/xprop")) GTEST_SKIP() << "/usr/bin/xprop is missing: install the package x11-utils";
    setFirstRunDone();
    const std::string errors = home.file("service.err");
    ASSERT_TRUE(companion.start(environment(true), errors));
    ASSERT_TRUE(waitUntil([&] { return readAll(errors).find("the desktop shows no tray") != std::string::npos; }))
        << readAll(errors);
    // Answered on its loop: whatever the tray's answer opened is on the display by now.
    ASSERT_TRUE(ask("status"));
    EXPECT_EQ(mapped("360x660") + mapped("520x620"), 0) << "the service's start opened a window";
    companion.kill(SIGKILL);

    // There is no user service manager here: this start installs itself and stays resident.
    ASSERT_TRUE(companion.launch({}, environment(true)));
    ASSERT_TRUE(waitUntil([&] { return mapped("360x660") == 1; })) << "the user's start showed nothing";
    EXPECT_EQ(mapped("520x620"), 0);

    const std::string entry = readAll(home.file(".local/share/applications/com.revedozovez.companion.desktop"));
    const auto named = entry.find("\nStartupWMClass=");
    ASSERT_NE(named, std::string::npos) << entry;
    const auto value = named + std::string("\nStartupWMClass=").size();
    const std::string startupClass = entry.substr(value, entry.find('\n', value) - value);
    // WM_CLASS(STRING) = "instance", "class"
    const std::string wmClass = shellOutput("/usr/bin/xprop -display " + display + " -id " +
                                            mappedIds(display, "360x660").at(0) + " WM_CLASS");
    const auto comma = wmClass.find("\", \"");
    ASSERT_NE(comma, std::string::npos) << wmClass;
    const std::string windowClass = wmClass.substr(comma + 4, wmClass.rfind('"') - comma - 4);
    EXPECT_EQ(windowClass, startupClass) << wmClass;
}

// A watcher whose tray host shows nothing, beside an older tray: Qt's icon docks in the older
// one, so the user's start needs no window; when a host comes, the item shows there and Qt's
// icon leaves the older tray.
struct PanelOlderTrayTest : PanelEndToEndTest {
    PanelOlderTrayTest() { startsWithWatcher = false; }
    std::vector<std::string> lines(const std::string& name) const {
        std::vector<std::string> found;
        std::istringstream in(readAll(home.file("xembed/" + name)));
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) found.push_back(line);
        return found;
    }
};

TEST_F(PanelOlderTrayTest, WhereNoHostShowsTheItemTheOlderTrayShowsTheMarkUntilOneDoes) {
    startWatcher(true);
    startOlderTray();
    setFirstRunDone();
    ASSERT_TRUE(companion.launch({}, environment(true)));
    ASSERT_TRUE(waitUntil([&] { return lines("docked").size() == 1; })) << "no icon docked in the older tray";
    const std::string docked = lines("docked")[0];
    const std::string window = docked.substr(0, docked.find(' '));
    EXPECT_EQ(docked.substr(docked.find(' ') + 1), std::to_string(companion.pid())) << "not the companion's icon";
    EXPECT_TRUE(waitUntil([&] { return items().size() == 1; })) << "the item did not register";
    ASSERT_TRUE(waitUntil([&] { return ask("status").has_value(); }));
    EXPECT_EQ(mapped("360x660") + mapped("520x620"), 0) << "a window though the mark shows";

    std::ofstream(home.file("tray/host")).close();
    EXPECT_TRUE(waitUntil([&] { return lines("undocked") == std::vector<std::string>{window}; }))
        << "Qt's icon stayed beside the hosted item";
    EXPECT_TRUE(waitUntil([&] { return sameMark(lastIcon(), false); })) << "the host got no idle mark";
    EXPECT_EQ(lines("docked").size(), 1u);
}

TEST_F(PanelEndToEndTest, ALostDisplayEndsTheProcessWithAFailureSoTheServiceRestartsIt) {
    ASSERT_TRUE(companion.start(environment(true)));
    ASSERT_TRUE(waitUntil([&] { return items().size() == 1; }));
    ::kill(session->xvfbPid(), SIGTERM);
    const auto status = companion.ended(loadedWait);
    ASSERT_TRUE(status) << "the companion kept running without its display";
    EXPECT_EQ(*status, Desktop::displayGoneStatus);
}

TEST_F(PanelEndToEndTest, WithoutADisplayItRunsHeadlessAndAnswers) {
    ASSERT_TRUE(companion.start(environment(false)));
    const auto status = ask("status");
    ASSERT_TRUE(status);
    EXPECT_NE(status->text.find("iPhone: not paired"), std::string::npos);
    const auto show = ask("show");
    ASSERT_TRUE(show);
    EXPECT_TRUE(show->isError);
    EXPECT_EQ(mapped("360x660") + mapped("520x620"), 0);
}

}  // namespace
