// The real companion on a desktop whose accessibility launcher owns its name and answers nothing
// (hung at login): what serves does so at once, and capture joins once the launcher answers. And
// on one whose accessibility bus takes every connection and never answers (its daemon hung),
// however the desktop names that bus: the companion serves, starts and stops all the same.
#include "CompanionTest.hpp"
#include "FileText.hpp"
#include "HeldA11yLauncher.hpp"
#include "McpCall.hpp"
#include "PrivateBus.hpp"
#include "RealA11yBus.hpp"
#include "RootWindow.hpp"
#include "SilentBus.hpp"
#include "WaitUntil.hpp"
#include "XvfbServer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>

namespace {

// How long the companion may take to serve after its start, whatever the accessibility bus does:
// a fifth of the 50 s that Qt's two blocking reads of the launcher held it, so that a loaded
// machine has room (idle, it serves in a fraction of a second).
constexpr std::chrono::seconds serving{10};
// How long one answer may take while the companion serves; idle, it takes milliseconds.
constexpr double answering = 5;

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

// The three ways a desktop names its accessibility bus, in the order the accessibility library
// looks: the variable, the X root window's property, its launcher's GetAddress.
enum class Named { variable, rootWindow, launcher };

class HungA11yBusEndToEnd : public HungA11yLauncherEndToEnd, public ::testing::WithParamInterface<Named> {};

TEST_P(HungA11yBusEndToEnd, TheCompanionServesIsStartedAgainAndStopsWhileTheBusNeverAnswers) {
    XvfbServer xvfb("1280x900x24");
    ASSERT_TRUE(xvfb.display()) << "Xvfb did not start";
    SilentBus silent;
    ASSERT_FALSE(silent.address().empty());
    std::optional<PrivateBus> session;  // with no launcher on it
    std::optional<HeldA11yLauncher> launcher;
    std::string sessionAddress;
    if (GetParam() == Named::launcher) {
        launcher.emplace();
        ASSERT_TRUE(launcher->ready());
        launcher->answer(silent.address());
        sessionAddress = launcher->address();
    } else {
        session.emplace();
        sessionAddress = session->address();
    }
    ASSERT_FALSE(sessionAddress.empty());
    if (GetParam() == Named::variable) moreEnvironment.push_back("AT_SPI_BUS_ADDRESS=" + silent.address());
    if (GetParam() == Named::rootWindow) {
        ASSERT_TRUE(setRootProperty(*xvfb.display(), "AT_SPI_BUS", silent.address()));
    }
    moreEnvironment.insert(moreEnvironment.end(), {"DISPLAY=" + *xvfb.display(),
                                                   "DBUS_SESSION_BUS_ADDRESS=" + sessionAddress});
    const std::vector<std::string> byTheUser = environment();
    moreEnvironment.push_back("REVEDOZOVEZ_SERVICE=1");
    ASSERT_TRUE(companion.launch({}, environment()));

    EXPECT_TRUE(waitUntil([&] { return ask("status").has_value(); }, serving));
    const std::string where = GetParam() == Named::variable     ? "AT_SPI_BUS_ADDRESS"
                              : GetParam() == Named::rootWindow ? "the X root window's AT_SPI_BUS property"
                                                                : "its launcher";
    EXPECT_TRUE(waitUntil(
        [&] {
            return permissions().ends_with("capture waiting for the accessibility bus (the bus at the address " + where +
                                           " gives takes a connection and does not answer)");
        },
        loadedWait))
        << permissions();
    EXPECT_TRUE(waitUntil(
        [&] { return logged().find("the tray and windows wait for the accessibility bus") != std::string::npos; },
        loadedWait))
        << logged();
    // The bus is asked again and again while it says nothing, and the companion answers each time.
    const int taken = silent.taken();
    EXPECT_TRUE(waitUntil(
        [&] {
            EXPECT_TRUE(Control::ask(Control::mcpPath(paths()), "status", nlohmann::json::object(), answering).answer);
            return silent.taken() >= taken + 2;
        },
        loadedWait));
    const auto shown = Control::ask(Control::mcpPath(paths()), "show", nlohmann::json::object(), answering).answer;
    ASSERT_TRUE(shown.has_value());
    EXPECT_FALSE(shown->isError) << shown->text;

    // A start from the menu hands over to the running copy and ends.
    Companion fromTheMenu;
    ASSERT_TRUE(fromTheMenu.launch({}, byTheUser));
    EXPECT_EQ(fromTheMenu.ended(loadedWait), 0);

    ASSERT_EQ(::kill(companion.pid(), SIGTERM), 0);
    EXPECT_TRUE(companion.ended(serving)) << "SIGTERM did not end it\n" << logged();
}

INSTANTIATE_TEST_SUITE_P(Ways, HungA11yBusEndToEnd,
                         ::testing::Values(Named::variable, Named::rootWindow, Named::launcher), [](const auto& way) {
                             return std::string(way.param == Named::variable     ? "AtSpiBusAddress"
                                                : way.param == Named::rootWindow ? "RootWindow"
                                                                                 : "Launcher");
                         });

}  // namespace
