// The real companion on a desktop of the test's own: capture's permissions through the
// "permission" tool and the status line; an agent's click stored with its window's picture,
// which the phone fetches; password typing kept out of everything.
#include "core/control/Control.hpp"
#include "core/parsers/Frames.hpp"
#include "kit/json/JSON.hpp"
#include "kit/store/Store.hpp"
#include "kit/text/Text.hpp"
#include "platform/Clock.hpp"
#include "platform/files/Paths.hpp"
#include "platform/dbus/SdBus.hpp"
#include "platform/x11/X11Screen.hpp"

#include "CaptureProbe.hpp"
#include "DesktopSession.hpp"
#include "FakeLog.hpp"
#include "FileText.hpp"
#include "FreePort.hpp"
#include "JpegSize.hpp"
#include "McpCall.hpp"
#include "PhonePeer.hpp"
#include "TempDir.hpp"
#include "WaitUntil.hpp"
#include "platform/files/AtomicFile.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>

namespace {

// The process that owns `name` on the bus at `address`; 0 when none does.
pid_t nameOwner(const std::string& address, const char* name) {
    sd_bus* bus = nullptr;
    if (openBus(&bus, address, sd_bus_open_user) < 0) return 0;
    std::uint32_t pid = 0;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetConnectionUnixProcessID", nullptr, &reply, "s", name) >= 0)
        sd_bus_message_read(reply, "u", &pid);
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(bus);
    return pid_t(pid);
}

class CaptureEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (session.missing()) GTEST_SKIP() << "capture's end-to-end tests need " << *session.missing();
        std::filesystem::create_directories(home.file("run"));
    }
    void TearDown() override {
        if (companion > 0) {
            ::kill(companion, SIGKILL);
            ::waitpid(companion, nullptr, 0);
        }
    }
    // The first-run window, unless `firstRun`, is left closed: it would take the keyboard's focus
    // from the probe.
    void start(const std::map<std::string, std::string>& extra = {}, bool firstRun = false) {
        auto environment = extra;
        environment["XDG_RUNTIME_DIR"] = home.file("run");
        environment["QUOBEL_PORT"] = std::to_string(port);
        environment["REVEDOZOVEZ_SERVICE"] = "1";  // the resident process, as the service starts it
        if (!firstRun) finishFirstRun();
        companion = session.spawn({REVEDOZOVEZ_EXE}, home.path(), environment);
        ASSERT_GT(companion, 0);
        ASSERT_TRUE(waitUntil([&] { return ask("status").has_value(); }, loadedWait));
    }
    // In one step, so that a companion that reads the settings meanwhile never sees half a file.
    void finishFirstRun() {
        std::filesystem::create_directories(home.file(".config/RevedOzovez"));
        ASSERT_TRUE(writeFileAtomically(home.file(".config/RevedOzovez/defaults.json"), R"({"onboarding.done": true})", 0600));
    }
    // The companion's mapped window of that width, once there is one.
    std::optional<Screen::Window> companionWindow(double width) {
        X11Screen screen(session.environment(home.path()));
        std::optional<Screen::Window> found;
        waitUntil(
            [&] {
                for (const auto& window : screen.windows(companion))
                    if (window.width == width) found = window;
                return found.has_value();
            },
            loadedWait);
        return found;
    }
    std::string storedText() {
        std::string all;
        for (const Event& event : stored()) all += *event.encode() + "\n";
        return all;
    }
    void turnCaptureOn() {
        ASSERT_TRUE(ask("permission", {{"which", "ax"}}));
        ASSERT_TRUE(waitUntil([&] { return permissions().ends_with("capture on"); }, loadedWait))
            << permissions();
    }
    Paths paths() const { return Paths::fromEnvironment({{"HOME", home.path()}}); }
    std::optional<Control::Answer> ask(const std::string& tool, const nlohmann::json& arguments = nlohmann::json::object()) {
        return Control::ask(Control::mcpPath(paths()), tool, arguments).answer;
    }
    std::string captureLog() const { return fileText(paths().supportDir() + "/capture.log").value_or(""); }
    std::vector<Event> stored() {
        if (!store) store = std::make_unique<Store>(paths().supportDir() + "/quobel.sqlite", log, clock);
        return store->events(Date{0}, Date{clock.nowMs() + 60'000});
    }
    std::string permissions() {
        auto answer = ask("status");
        if (!answer) return "";
        const auto& text = answer->text;
        const auto begin = text.find("Permissions: ");
        return begin == std::string::npos ? "" : text.substr(begin, text.find('\n', begin) - begin);
    }

    DesktopSession session;
    TempDir home;
    std::uint16_t port = freePort();
    pid_t companion = 0;
    CaptureProbe probe{session, home};
    FakeLog log;
    SystemClock clock;
    std::unique_ptr<Store> store;
};

TEST_F(CaptureEndToEnd, AccessibilityIsOffUntilThePermissionToolTurnsItOn) {
    start();
    EXPECT_EQ(permissions(),
              "Permissions: Accessibility \u2717, Input Monitoring \u2713, Screen Recording \u2713 \u00b7 capture needs "
              "Accessibility");
    const auto input = ask("permission", {{"which", "input"}});
    ASSERT_TRUE(input);
    EXPECT_EQ(input->text, "Nothing to turn on: X11 allows it.");
    const auto ax = ask("permission", {{"which", "ax"}});
    ASSERT_TRUE(ax);
    EXPECT_EQ(ax->text,
              "Turned on accessibility for this desktop. Vazezi Ruvuru picks the change up within a few seconds.");
    EXPECT_TRUE(waitUntil(
        [&] {
            return permissions() ==
                   "Permissions: Accessibility \u2713, Input Monitoring \u2713, Screen Recording \u2713 \u00b7 capture on";
        },
        loadedWait))
        << permissions() << "\n" << fileText(paths().logFile()).value_or("") << captureLog();
}

TEST_F(CaptureEndToEnd, AWaylandSessionTurnsCaptureOff) {
    start({{"XDG_SESSION_TYPE", "wayland"}});
    EXPECT_EQ(permissions(),
              "Permissions: Accessibility \u2717, Input Monitoring \u2717, Screen Recording \u2717 \u00b7 capture off "
              "(Wayland session: capture needs X11)");
}

TEST_F(CaptureEndToEnd, AnAgentsClickReachesThePhoneWithItsWindowsPictureAndAPasswordReachesNothing) {
    start();
    ASSERT_NO_FATAL_FAILURE(turnCaptureOn());
    const auto spots = probe.show();
    ASSERT_EQ(spots.size(), 3u) << "the GTK probe did not show its window";
    // Observed, or skipped until it joins the accessibility bus.
    ASSERT_TRUE(waitUntil([&] { return captureLog().find(" CaptureProbe (") != std::string::npos; }, loadedWait))
        << captureLog();

    const auto [saveX, saveY] = spots.at("save");
    ASSERT_TRUE(probe.claudeUntil({"mousemove", std::to_string(saveX), std::to_string(saveY), "click", "1"},
                                  [&] { return stored().size() == 1; }, loadedWait))
        << captureLog();
    const Event click = stored()[0];
    EXPECT_EQ(click.type, "click");
    EXPECT_EQ(click.agent, "claude-code");
    EXPECT_EQ(click.session, "macos-claude-code");
    EXPECT_EQ(click.target, "AXButton 'Save'");
    EXPECT_EQ(click.title, "Clicked the 'Save' button \u00b7 CaptureProbe");
    EXPECT_EQ(textAt(click.detail, "via"), "cgevent");
    EXPECT_EQ(textAt(click.detail, "sender"), "xdotool");
    const auto width = numberAt(click.detail, "w"), height = numberAt(click.detail, "h");
    ASSERT_TRUE(width && height);
    ASSERT_TRUE(click.point);
    EXPECT_GE((*click.point)[0], 0);
    EXPECT_LT((*click.point)[0], *width);
    EXPECT_GE((*click.point)[1], 0);
    EXPECT_LT((*click.point)[1], *height);
    ASSERT_TRUE(click.frame);
    EXPECT_TRUE(std::regex_match(*click.frame, std::regex("~/.*/frames/ax_[0-9]{13}_" + std::to_string(probe.pid()) + "\\.jpg")))
        << *click.frame;
    const auto picture = fileText(home.path() + click.frame->substr(1));
    ASSERT_TRUE(picture);
    EXPECT_EQ(jpegSize(*picture), std::pair(int(*width), int(*height)));
    EXPECT_NE(captureLog().find("capture: CaptureProbe click by claude-code"), std::string::npos) << captureLog();

    // The phone pairs, finds the event naming its frame, and fetches that picture.
    const std::string payload = scannedPairingCode(mcpReply(Control::mcpPath(paths()), "pair", {{"show", "preview"}})["result"], home);
    ASSERT_FALSE(payload.empty());
    PhonePeer phone;
    ASSERT_FALSE(phone.pair(payload).contains("error"));
    std::string frameName;
    nlohmann::json sync;
    ASSERT_TRUE(waitUntil(
        [&] {
            sync = phone.ask({{"do", "sync"}});
            for (const auto& item : sync["items"])
                if (item["name"] == "event|" + click.id && item["value"].is_object())
                    frameName = item["value"].value("frame", "");
            return !frameName.empty();
        },
        loadedWait))
        << sync.dump().substr(0, 2000);
    const auto fetched = phone.ask({{"do", "frame"}, {"name", frameName}});
    ASSERT_TRUE(fetched["bytes"].is_string()) << fetched;
    const auto frameBytes = Text::fromBase64(fetched["bytes"].get<std::string>());
    ASSERT_TRUE(frameBytes);
    EXPECT_EQ(frameBytes->substr(0, 3), "\xFF\xD8\xFF");

    // Clicking into the password entry and typing: no picture, and the text is nowhere.
    const auto [passwordX, passwordY] = spots.at("password");
    ASSERT_TRUE(probe.claudeUntil({"mousemove", std::to_string(passwordX), std::to_string(passwordY), "click", "1"},
                                  [&] { return stored().size() == 2; }, loadedWait))
        << captureLog() << storedText();
    ASSERT_TRUE(probe.claudeUntil({"key", "h", "u", "n", "t", "e", "r", "2"}, [&] { return typedChars(stored()) == 7; },
                                  loadedWait))
        << captureLog() << storedText();
    for (const Event& event : stored()) {
        if (event.type == "type" || (event.type == "click" && event.id != click.id)) {
            EXPECT_EQ(event.target, "AXTextField (password)") << event.type;
            EXPECT_FALSE(event.frame) << event.type << " " << event.target.value_or("");
        }
        EXPECT_EQ(event.encode()->find("hunter2"), std::string::npos);
    }
    EXPECT_EQ(captureLog().find("hunter2"), std::string::npos);
    for (const auto& file : std::filesystem::directory_iterator(std::filesystem::path(home.path() + click.frame->substr(1)).parent_path()))
        EXPECT_EQ(fileText(file.path().string())->find("hunter2"), std::string::npos);
}

// The session's accessibility service stops (its launcher, and with it the bus and its registry)
// and starts again, as after a crash: capture says it waits while the bus is away, joins the new
// one, and keeps an agent's clicks again in an application that joined it.
TEST_F(CaptureEndToEnd, CaptureWaitsWhileTheAccessibilityBusIsAwayAndKeepsClicksOnceItIsBack) {
    start();
    ASSERT_NO_FATAL_FAILURE(turnCaptureOn());
    const auto click = [&](CaptureProbe& window, std::size_t events) {
        const auto spots = window.show();
        ASSERT_EQ(spots.size(), 3u) << "the GTK probe did not show its window";
        const std::string observed = "observe CaptureProbe (";
        ASSERT_TRUE(waitUntil(
            [&] {
                const std::string text = captureLog();
                std::size_t seen = 0;
                for (auto at = text.find(observed); at != std::string::npos; at = text.find(observed, at + 1)) ++seen;
                return seen == events;
            },
            loadedWait))
            << captureLog();
        const auto [saveX, saveY] = spots.at("save");
        ASSERT_TRUE(window.claudeUntil({"mousemove", std::to_string(saveX), std::to_string(saveY), "click", "1"},
                                       [&] { return stored().size() == events; }, loadedWait))
            << captureLog() << "\n" << fileText(paths().logFile()).value_or("");
        EXPECT_EQ(stored().back().target, "AXButton 'Save'");
    };
    std::optional<CaptureProbe> before(std::in_place, session, home);
    ASSERT_NO_FATAL_FAILURE(click(*before, 1));

    const pid_t launcher = nameOwner(session.bus(), "org.a11y.Bus");
    ASSERT_GT(launcher, 0);
    ASSERT_EQ(::kill(launcher, SIGTERM), 0);
    EXPECT_TRUE(waitUntil([&] { return permissions().find("capture waiting for the accessibility bus (") != std::string::npos; },
                          loadedWait))
        << permissions();
    before.reset();

    // Asked to switch accessibility on, the session starts its service again.
    ASSERT_TRUE(ask("permission", {{"which", "ax"}}));
    EXPECT_TRUE(waitUntil([&] { return permissions().ends_with("capture on"); }, loadedWait))
        << permissions() << "\n" << fileText(paths().logFile()).value_or("");
    CaptureProbe after(session, home);
    ASSERT_NO_FATAL_FAILURE(click(after, 2));
}

// An agent runs one tool process per action, and the server gives a gone client's id to the
// next client: each click is still its own agent's.
TEST_F(CaptureEndToEnd, EveryOneOfAnAgentsToolProcessesIsNamedAsItself) {
    start();
    ASSERT_NO_FATAL_FAILURE(turnCaptureOn());
    const auto spots = probe.show();
    ASSERT_EQ(spots.size(), 3u) << "the GTK probe did not show its window";
    const auto [saveX, saveY] = spots.at("save");
    for (std::size_t click = 1; click <= 5; ++click) {
        // Each after the last one's event, as clicks less than 0.8 s apart would make one burst.
        ASSERT_TRUE(probe.claudeUntil({"mousemove", std::to_string(saveX), std::to_string(saveY), "click", "1"},
                                      [&] { return stored().size() == click; }, loadedWait))
            << captureLog() << storedText();
        ASSERT_GT(session.run({"xdotool", "getmouselocation"}, home.path()), 0);
    }
    for (const Event& event : stored()) {
        EXPECT_EQ(event.agent, "claude-code") << storedText();
        EXPECT_EQ(textAt(event.detail, "sender"), "xdotool");
    }
}

// The companion's own windows, driven by an agent as it drives any other: its first-run window
// on the pairing step, whose picture would carry the key, and its panel. Nothing of either is
// kept, while the same agent's click in another application right after is.
TEST_F(CaptureEndToEnd, AnAgentInTheCompanionsOwnWindowsLeavesNoEventNoPictureAndNoLogLine) {
    start({}, true);
    ASSERT_NO_FATAL_FAILURE(turnCaptureOn());

    const auto firstRun = companionWindow(520);
    ASSERT_TRUE(firstRun) << "the first-run window did not show";
    const std::string x = std::to_string(int(firstRun->x + firstRun->width / 2));
    const std::string y = std::to_string(int(firstRun->y + firstRun->height / 2));
    // Return moves on one step at a time, the welcome screen after its animation, and does
    // nothing on the pairing step: pressed again while the pairing step has not made its code.
    const auto onPairingStep = [&] {
        const auto status = ask("status");
        return status && status->text.starts_with("iPhone: waiting for the QR scan");
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            probe.claude({"mousemove", x, y, "key", "Return"});
            return waitUntil(onPairingStep, std::chrono::seconds(2));
        },
        loadedWait))
        << ask("status").value_or(Control::Answer{}).text;
    probe.claude({"mousemove", x, y, "click", "1", "key", "h", "i", "ctrl+c", "click", "5"});

    finishFirstRun();
    ASSERT_TRUE(ask("show"));
    const auto panel = companionWindow(360);
    ASSERT_TRUE(panel) << "the panel did not show";
    probe.claude({"mousemove", std::to_string(int(panel->x + panel->width / 2)),
                  std::to_string(int(panel->y + panel->height / 2)), "click", "1", "key", "h", "i", "ctrl+c",
                  "click", "5"});

    // Shown last, so that it lies above the companion's windows.
    const auto spots = probe.show();
    ASSERT_EQ(spots.size(), 3u) << "the GTK probe did not show its window";
    const auto [saveX, saveY] = spots.at("save");
    // Bursts are closed and attributed in the order they ended: the companion's would be in first.
    ASSERT_TRUE(probe.claudeUntil({"mousemove", std::to_string(saveX), std::to_string(saveY), "click", "1"},
                                  [&] { return !stored().empty(); }, loadedWait))
        << captureLog();
    const auto events = stored();
    ASSERT_EQ(events.size(), 1u) << storedText();
    EXPECT_EQ(events[0].app, "CaptureProbe");
    EXPECT_EQ(events[0].agent, "claude-code");

    const std::string written = captureLog();
    EXPECT_EQ(written.find("Vazezi Ruvuru"), std::string::npos) << written;
    std::size_t lines = 0;
    for (std::size_t at = written.find(" by "); at != std::string::npos; at = written.find(" by ", at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << written;
    for (const auto& file : std::filesystem::directory_iterator(Frames::dir(paths())))
        EXPECT_TRUE(file.path().filename().string().ends_with("_" + std::to_string(probe.pid()) + ".jpg")) << file.path();
}

}  // namespace
