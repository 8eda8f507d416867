// Capture over the real desktop layers: Xvfb, a private session bus with AT-SPI, a GTK window
// and xdotool run by a script named "claude".
#include "core/capture/Capture.hpp"
#include "core/parsers/Frames.hpp"
#include "kit/redact/Redactor.hpp"
#include "kit/store/Store.hpp"
#include "platform/Clock.hpp"
#include "platform/dbus/AtspiAccessibility.hpp"
#include "platform/files/Paths.hpp"
#include "platform/process/GMainQueue.hpp"
#include "platform/process/SerialQueue.hpp"
#include "platform/x11/X11Screen.hpp"
#include "platform/x11/X11Workspace.hpp"
#include "platform/x11/XInputTap.hpp"
#include "platform/xdg/DesktopEntry.hpp"

#include "CaptureProbe.hpp"
#include "DesktopSession.hpp"
#include "FakeApplications.hpp"
#include "FakeDefaults.hpp"
#include "FakeLog.hpp"
#include "FileText.hpp"
#include "JpegSize.hpp"
#include "TempDir.hpp"
#include "WaitUntil.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// A child of the test's desktop session, ended with the object.
struct Spawned {
    pid_t pid = 0;
    ~Spawned() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
};

// The real desktop layers.
struct Layers {
    Layers(const std::map<std::string, std::string>& environment, const Applications& installed, Log& log)
        : workspace(environment, installed, {}), accessibility(queue, workspace, log), tap(environment),
          screen(environment) {}

    GMainQueue queue{"capture-test"};
    X11Workspace workspace;
    AtspiAccessibility accessibility;
    XInputTap tap;
    X11Screen screen;
    SerialQueue shots{"capture-shots"};
};

class CaptureDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (session.missing()) GTEST_SKIP() << "capture's desktop tests need " << *session.missing();
        environment = session.environment(home.path());
        // The layers read the session bus from this process's environment.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", session.bus().c_str(), 1);
        ::setenv("DISPLAY", session.display().c_str(), 1);
    }

    // The real layers, with the desktop's accessibility switched on.
    void switchOn() {
        layers = std::make_unique<Layers>(environment, installed, log);
        layers->accessibility.enable();
        ASSERT_TRUE(waitUntil([&] { return layers->accessibility.enabled(); }, loadedWait));
    }
    // Capture over them, started.
    void startCapture() {
        capture = std::make_unique<Capture>(CaptureLayers{store, redactor, layers->queue, clock, layers->accessibility,
                                                          layers->workspace, layers->tap, layers->screen, layers->shots,
                                                          defaults, paths, ::getpid()});
        capture->start();
    }
    std::vector<Event> stored() { return store.events(Date{0}, Date{clock.nowMs() + 60'000}); }
    std::string captureLog() const { return fileText(paths.supportDir() + "/capture.log").value_or(""); }
    // Capture is on and has looked at the probe: observed it, or skipped it until it joins the
    // accessibility bus. Joining can take long on a loaded machine.
    bool looksAtTheProbe() {
        // "observe CaptureProbe (n/6 notes)" or "skip CaptureProbe (no AX answer)"; the status
        // follows once every running application was looked at.
        return waitUntil([&] { return capture->status() != "off" && captureLog().find(" CaptureProbe (") != std::string::npos; },
                         loadedWait) &&
               capture->status() == "on";
    }
    // With all six kinds of notification; by the end of a test that acted in the probe, it has joined.
    bool observesTheProbe() { return captureLog().find("capture: observe CaptureProbe (6/6 notes)") != std::string::npos; }
    // The Claude desktop chat drives the computer: changes no one's input made are its.
    void chatDrives() { home.write(".config/Claude/logs/main.log", "x [remote-tools-device] keep-awake held\n"); }
    static std::string lateProbe() { return std::filesystem::path(REVEDOZOVEZ_PROBE).parent_path() / "late.py"; }
    // The late probe's own text changes stored, of bursts that began after `after`.
    std::vector<Event> lateChanges(Date after = {}) {
        std::vector<Event> changes;
        for (Event& event : stored())
            if (event.app == "LateProbe" && event.type == "type" && Time::parse(event.ts) > after)
                changes.push_back(std::move(event));
        return changes;
    }
    std::optional<Event> firstPictured(Date after = {}) {
        for (Event& event : lateChanges(after))
            if (event.frame) return std::move(event);
        return std::nullopt;
    }
    std::string why() {
        std::string text = (capture ? capture->status() : "no capture") + "\n" + captureLog();
        for (const Event& event : stored()) text += *event.encode() + "\n";
        for (const auto& line : log.lines()) text += line + "\n";
        return text;
    }

    DesktopSession session;
    TempDir home;
    std::map<std::string, std::string> environment;
    CaptureProbe probe{session, home};
    SystemClock clock;
    FakeLog log;
    FakeDefaults defaults;
    Store store{home.file("store.sqlite"), log, clock};
    Redactor redactor{home.path(), "", defaults, log};
    FakeApplications installed;
    Paths paths = Paths::fromEnvironment({{"HOME", home.path()}});
    std::unique_ptr<Layers> layers;
    std::unique_ptr<Capture> capture;
};


TEST_F(CaptureDesktop, AnAgentsClickKeysAndPasswordTypingBecomeEventsWithoutThePassword) {
    ASSERT_NO_FATAL_FAILURE(switchOn());
    auto& [queue, workspace, accessibility, tap, screen, shots] = *layers;
    ASSERT_FALSE(workspace.unavailable());

    const auto spots = probe.show();
    ASSERT_EQ(spots.size(), 3u) << "the GTK probe did not show its window";
    ASSERT_TRUE(waitUntil([&] { return !workspace.running().empty(); }, loadedWait));
    const auto application = workspace.application(probe.pid());
    ASSERT_TRUE(application);
    EXPECT_EQ(application->id, "org.revedozovez.CaptureProbe");
    EXPECT_EQ(application->name, "CaptureProbe");

    startCapture();
    // A click is placed by asking the application under it, which answers once it has joined the
    // accessibility bus; before that capture says the click was not kept.
    ASSERT_TRUE(looksAtTheProbe() && waitUntil([&] { return observesTheProbe(); }, loadedWait)) << why();

    const auto [saveX, saveY] = spots.at("save");
    ASSERT_TRUE(probe.claudeUntil({"mousemove", std::to_string(saveX), std::to_string(saveY), "click", "1"},
                                  [&] { return stored().size() == 1; }, loadedWait))
        << why();
    const Event click = stored()[0];
    EXPECT_EQ(click.type, "click");
    EXPECT_EQ(click.agent, "claude-code");
    EXPECT_EQ(textAt(click.detail, "sender"), "xdotool");
    EXPECT_EQ(click.target, "AXButton 'Save'");
    EXPECT_EQ(click.title, "Clicked the 'Save' button \u00b7 CaptureProbe");
    // Its window's picture, and the click within that window.
    const auto probeWindows = screen.windows(probe.pid());
    ASSERT_EQ(probeWindows.size(), 1u);
    EXPECT_EQ(numberAt(click.detail, "w"), probeWindows[0].width);
    EXPECT_EQ(numberAt(click.detail, "h"), probeWindows[0].height);
    ASSERT_TRUE(click.frame && click.frame->starts_with("~/"));
    const auto picture = fileText(home.path() + click.frame->substr(1));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->substr(0, 3), "\xFF\xD8\xFF");
    ASSERT_TRUE(click.point);
    EXPECT_EQ((*click.point)[0], saveX - probeWindows[0].x);

    ASSERT_TRUE(probe.claudeUntil({"key", "ctrl+s"}, [&] { return stored().size() == 2; }, loadedWait)) << why();
    EXPECT_EQ(textAt(stored()[1].detail, "combo"), "ctrl+s");

    const auto [passwordX, passwordY] = spots.at("password");
    ASSERT_TRUE(probe.claudeUntil({"mousemove", std::to_string(passwordX), std::to_string(passwordY), "click", "1"},
                                  [&] { return stored().size() == 3; }, loadedWait))
        << why();
    ASSERT_TRUE(probe.claudeUntil({"key", "h", "u", "n", "t", "e", "r", "2"}, [&] { return typedChars(stored()) == 7; }, loadedWait))
        << why();
    const auto events = stored();
    EXPECT_EQ(events[2].type, "click");
    for (std::size_t at = 2; at < events.size(); ++at) {
        EXPECT_EQ(events[at].target, "AXTextField (password)") << events[at].type;
        EXPECT_FALSE(events[at].frame) << "no picture while a password has the focus";
        if (at > 2) {
            EXPECT_EQ(events[at].type, "type");
        }
    }
    for (const Event& event : events) EXPECT_EQ(event.encode()->find("hunter2"), std::string::npos);
    EXPECT_EQ(captureLog().find("hunter2"), std::string::npos);
    EXPECT_TRUE(observesTheProbe()) << captureLog();
}

TEST_F(CaptureDesktop, TypingAfterTheKeyboardMovedTheFocusIntoAPasswordEntryIsNeitherPicturedNorKept) {
    ASSERT_NO_FATAL_FAILURE(switchOn());
    const auto spots = probe.show();
    ASSERT_EQ(spots.size(), 3u) << "the GTK probe did not show its window";
    startCapture();
    ASSERT_TRUE(looksAtTheProbe()) << why();

    // The pointer rests on the name entry, which has the focus; Tab moves it into the password
    // entry without a click, so only the application's own focus note tells capture.
    const auto [nameX, nameY] = spots.at("name");
    ASSERT_TRUE(probe.claudeUntil({"mousemove", std::to_string(nameX), std::to_string(nameY), "key", "Tab"},
                                  [&] { return typedChars(stored()) == 1; }, loadedWait))
        << why();
    ASSERT_TRUE(probe.claudeUntil({"key", "h", "u", "n", "t", "e", "r", "2"}, [&] { return typedChars(stored()) == 8; }, loadedWait))
        << why();
    const auto events = stored();
    for (std::size_t at = 1; at < events.size(); ++at) {
        EXPECT_EQ(events[at].target, "AXTextField (password)");
        EXPECT_EQ(events[at].title, "Typed in the (password) text field \u00b7 CaptureProbe");
    }
    for (const Event& event : events) {
        EXPECT_FALSE(event.frame) << event.type << " " << event.target.value_or("");
        EXPECT_EQ(event.encode()->find("hunter2"), std::string::npos);
    }
    EXPECT_TRUE(std::filesystem::is_empty(Frames::dir(paths))) << "no picture was taken";
    EXPECT_EQ(captureLog().find("hunter2"), std::string::npos);
    EXPECT_TRUE(observesTheProbe()) << captureLog();
}

// Its first window comes before its toolkit joins the accessibility bus: skipped then, and
// observed once it has joined, so that its own text changes become events (the chat's, as no
// one's input made them).
TEST_F(CaptureDesktop, AnApplicationThatJoinsAccessibilityLateIsObservedOnceItHas) {
    ASSERT_NO_FATAL_FAILURE(switchOn());
    startCapture();
    ASSERT_TRUE(waitUntil([&] { return capture->status() == "on"; }, loadedWait)) << why();
    chatDrives();

    const Spawned late{session.spawn({"/usr/bin/python3", lateProbe(), home.file("late-joins")}, home.path())};
    ASSERT_TRUE(
        waitUntil([&] { return captureLog().find("capture: skip LateProbe (no AX answer)") != std::string::npos; }, loadedWait))
        << why();
    home.write("late-joins", "");
    ASSERT_TRUE(waitUntil([&] { return !lateChanges().empty(); }, loadedWait)) << why();
    EXPECT_EQ(lateChanges()[0].agent, "claude-chat");
    EXPECT_NE(captureLog().find("capture: observe LateProbe (6/6 notes)"), std::string::npos) << captureLog();
}

// No window of the application is active: a burst is of the window it activated last, else of
// its only window, and that one is pictured, not its largest.
TEST_F(CaptureDesktop, ABurstInTheBackgroundIsOfTheApplicationsFocusedWindow) {
    ASSERT_NO_FATAL_FAILURE(switchOn());
    startCapture();
    ASSERT_TRUE(waitUntil([&] { return capture->status() == "on"; }, loadedWait)) << why();
    chatDrives();
    home.write("late-joins", "");
    const Spawned late{
        session.spawn({"/usr/bin/python3", lateProbe(), home.file("late-joins"), home.file("late-notes")}, home.path())};
    X11Screen screen(environment);
    const auto window = [&](const std::string& title) {
        for (const auto& shown : screen.windows(late.pid))
            if (shown.title == title) return std::optional(shown);
        return std::optional<Screen::Window>();
    };
    // Of that window: its title, and a picture of its size.
    const auto isOf = [&](const Event& event, const std::string& title) {
        const auto picture = fileText(home.path() + event.frame.value_or("~").substr(1));
        const auto pictured = window(title);
        EXPECT_EQ(textAt(event.detail, "window"), title) << why();
        ASSERT_TRUE(picture && pictured) << why();
        EXPECT_EQ(jpegSize(*picture), std::pair(int(pictured->width), int(pictured->height))) << title;
    };

    // Its only accessible window, smaller than its plain splash.
    ASSERT_TRUE(waitUntil([&] { return firstPictured().has_value(); }, loadedWait)) << why();
    ASSERT_NO_FATAL_FAILURE(isOf(*firstPictured(), "Late Probe"));

    // A larger second window; the pointer passes over the first, which takes the focus, then
    // leaves both.
    home.write("late-notes", "");
    ASSERT_TRUE(waitUntil([&] { return window("Late Notes").has_value(); }, loadedWait));
    const auto probeWindow = *window("Late Probe");
    const Date over{clock.nowMs()};
    probe.claude({"mousemove", std::to_string(int(probeWindow.x + 20)), std::to_string(int(probeWindow.y + 20))});
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto changes = lateChanges(over);
            return std::any_of(changes.begin(), changes.end(),
                               [](const Event& change) { return textAt(change.detail, "window") == "Late Probe"; });
        },
        loadedWait))
        << why();
    probe.claude({"mousemove", "1", "1190"});
    const Date away{clock.nowMs()};
    ASSERT_TRUE(waitUntil([&] { return firstPictured(away).has_value(); }, loadedWait)) << why();
    ASSERT_NO_FATAL_FAILURE(isOf(*firstPictured(away), "Late Probe"));
}

}  // namespace
