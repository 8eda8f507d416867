// The real companion on a desktop of the test's own whose X server is killed at a moment that
// matters, while the ingester reads: the process ends by itself with the status that has the
// service start it again, says why, leaves nothing that the next start would take for a crash,
// and that start, without a display, stores every line written before, once.
#include "CompanionTest.hpp"
#include "DesktopSession.hpp"
#include "FileText.hpp"
#include "PipedChild.hpp"
#include "app/ui/Desktop.hpp"
#include "platform/x11/X11Screen.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

enum class Moment {
    FirstRunWindowOpen,  // the first-run window is mapped
    TrayIconDocked,      // Qt's tray icon sits in an older (XEmbed) tray of the display
    CaptureOn,           // capture has joined the accessibility bus and taps the input
};

struct Case {
    const char* name;
    Moment moment;
};

class DisplayGoneEndToEnd : public CompanionTest, public ::testing::WithParamInterface<Case> {
protected:
    static constexpr int lines = 3000;

    void SetUp() override {
        CompanionTest::SetUp();
        ASSERT_FALSE(session.missing()) << *session.missing() << " did not start";
        for (const auto& [name, value] : session.environment(home.path()))
            if (name == "DISPLAY" || name == "DBUS_SESSION_BUS_ADDRESS" || name == "XDG_SESSION_TYPE")
                moreEnvironment.push_back(name + "=" + value);
        moreEnvironment.push_back("QT_QPA_PLATFORM=xcb");
    }
    void TearDown() override {
        CompanionTest::TearDown();
        if (olderTray) ::kill(olderTray->pid(), SIGTERM);  // it does not end when its input closes
    }
    void finishFirstRun() {
        fs::create_directories(home.file(".config/RevedOzovez"));
        std::ofstream(home.file(".config/RevedOzovez/defaults.json")) << R"({"onboarding.done": true})";
    }
    void startOlderTray() {
        fs::create_directories(home.file("xembed"));
        olderTray = std::make_unique<PipedChild>(std::vector<std::string>{
            "/usr/bin/env", "DISPLAY=" + session.display(), REVEDOZOVEZ_XEMBED_TRAY, home.file("xembed")});
        ASSERT_TRUE(waitUntil([&] { return fs::exists(home.file("xembed/ready")); })) << "the older tray did not start";
    }
    bool windowMapped() {
        X11Screen screen(session.environment(home.path()));
        return !screen.windows(companion.pid()).empty();
    }
    std::string status() { return answerText("status"); }
    std::string logged() const { return fileText(paths().logFile()).value_or(""); }
    std::string errors() const { return fileText(home.file("errors")).value_or(""); }

    DesktopSession session;
    std::unique_ptr<PipedChild> olderTray;
};

TEST_P(DisplayGoneEndToEnd, EndsForTheServiceToStartAgainWithoutItAndLosesNoLine) {
    const Moment moment = GetParam().moment;
    if (moment == Moment::TrayIconDocked) startOlderTray();
    if (moment != Moment::FirstRunWindowOpen) finishFirstRun();
    ASSERT_TRUE(companion.start(environment(), home.file("errors")));
    switch (moment) {
    case Moment::FirstRunWindowOpen:
        ASSERT_TRUE(waitUntil([&] { return windowMapped(); })) << "no window mapped\n" << logged();
        break;
    case Moment::TrayIconDocked:
        ASSERT_TRUE(waitUntil([&] { return !fileText(home.file("xembed/docked")).value_or("").empty(); }))
            << "no icon docked in the older tray\n" << logged();
        break;
    case Moment::CaptureOn:
        ASSERT_TRUE(ask("permission", {{"which", "ax"}}));
        ASSERT_TRUE(waitUntil([&] { return status().find("capture on") != std::string::npos; })) << status();
        break;
    }
    {
        std::ofstream file(transcript("gone"));
        for (int line = 0; line < lines; ++line)
            file << claudePrompt("gone", "u" + std::to_string(line), "line " + std::to_string(line)) << "\n";
    }
    // The display goes while the ingester is at work.
    ASSERT_TRUE(waitUntil([&] { return store().eventCount() > 0; }));
    ::kill(session.xvfbPid(), SIGKILL);

    const auto ended = companion.ended(loadedWait);
    ASSERT_TRUE(ended) << "the companion kept running without its display\n" << logged();
    EXPECT_EQ(*ended, Desktop::displayGoneStatus) << errors();
    EXPECT_NE(logged().find("RevedOzovez: the display went away; ending, to be started again without the tray and "
                            "windows"),
              std::string::npos)
        << logged();
    EXPECT_FALSE(fs::exists(paths().supportDir() + "/quobel.sqlite.crashed"));
    EXPECT_FALSE(store().get("ingest.inflight"));

    // As the service starts it again: no display answers (the display's number is left out, as
    // another test's server may take it now).
    std::erase_if(moreEnvironment, [](const std::string& entry) { return entry.starts_with("DISPLAY="); });
    start();
    EXPECT_TRUE(waitUntil([&] { return store().eventCount() == lines; })) << store().eventCount();
    EXPECT_EQ(store().exec("SELECT 1 FROM kv WHERE k='ingest.tries' AND v+0 > 1").size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Moments, DisplayGoneEndToEnd,
                         ::testing::Values(Case{"FirstRunWindowOpen", Moment::FirstRunWindowOpen},
                                           Case{"TrayIconDocked", Moment::TrayIconDocked},
                                           Case{"CaptureOn", Moment::CaptureOn}),
                         [](const auto& moment) { return std::string(moment.param.name); });

}  // namespace
