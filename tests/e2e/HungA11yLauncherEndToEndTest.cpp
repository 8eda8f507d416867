// The real companion on a desktop whose accessibility launcher owns its name and answers nothing
// (hung at login): what serves does so at once, and capture joins once the launcher answers.
#include "CompanionTest.hpp"
#include "FileText.hpp"
#include "HeldA11yLauncher.hpp"
#include "McpCall.hpp"
#include "RealA11yBus.hpp"
#include "WaitUntil.hpp"
#include "XvfbServer.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// How long the companion may take to serve after its start, whatever the accessibility bus does:
// a fifth of the 50 s that Qt's two blocking reads of the launcher held it, so that a loaded
// machine has room (idle, it serves in a fraction of a second).
constexpr std::chrono::seconds serving{10};

class HungA11yLauncherEndToEnd : public CompanionTest {
protected:
    std::string permissions() const {
        const std::string text = answerText("status");
        const auto begin = text.find("Permissions: ");
        return begin == std::string::npos ? "" : text.substr(begin, text.find('\n', begin) - begin);
    }
    std::string logged() const { return fileText(paths().logFile()).value_or(""); }
};

TEST_F(HungA11yLauncherEndToEnd, TheCompanionServesAtOnceAndCaptureJoinsOnceTheLauncherAnswers) {
    XvfbServer xvfb("1280x900x24");
    ASSERT_TRUE(xvfb.display()) << "Xvfb did not start";
    RealA11yBus real;
    ASSERT_FALSE(real.address().empty());
    HeldA11yLauncher launcher;
    ASSERT_TRUE(launcher.ready());
    moreEnvironment = {"DISPLAY=" + *xvfb.display(), "DBUS_SESSION_BUS_ADDRESS=" + launcher.address(),
                       "REVEDOZOVEZ_SERVICE=1"};
    ASSERT_TRUE(companion.launch({}, environment()));

    EXPECT_TRUE(waitUntil([&] { return ask("status").has_value(); }, serving));
    EXPECT_FALSE(mcpReply(Control::mcpPath(paths()), "status").is_null());
    append(transcript("s1"), claudePrompt("s1", "u1", "written while the launcher hangs"));
    EXPECT_TRUE(waitUntil([&] { return store().events("s1").size() == 1; }, serving));
    EXPECT_EQ(launcher.answered(), 0);
    EXPECT_TRUE(waitUntil([&] { return permissions().find("capture waiting for the accessibility bus") != std::string::npos; },
                          loadedWait))
        << permissions();
    EXPECT_TRUE(waitUntil(
        [&] { return logged().find("the tray and windows wait for the desktop's accessibility launcher") != std::string::npos; },
        loadedWait))
        << logged();
    // A start meanwhile finds a copy with windows to come, not one without a display, which it
    // would restart to give it one.
    const auto shown = ask("show");
    ASSERT_TRUE(shown.has_value());
    EXPECT_FALSE(shown->isError) << shown->text;
    EXPECT_EQ(launcher.answered(), 0);

    launcher.answer(real.address());
    EXPECT_TRUE(waitUntil([&] { return permissions().ends_with("capture on"); }, loadedWait))
        << permissions() << "\n" << logged();
    EXPECT_TRUE(waitUntil([&] { return logged().find("the tray and windows are shown") != std::string::npos; },
                          loadedWait))
        << logged();
}

}  // namespace
