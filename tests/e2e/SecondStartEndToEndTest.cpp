// The real companion started again while it runs (no arguments, or the options a desktop adds):
// the later start brings the running copy's window forward, or says it runs, and ends; the
// running copy keeps its sockets. Two starts at once leave one resident process.
#include "CompanionTest.hpp"
#include "MappedWindows.hpp"
#include "SocketPeer.hpp"
#include "XvfbServer.hpp"
#include "FileText.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// No word, or an option a desktop may add when it opens an application.
const std::vector<std::vector<std::string>> laterStarts = {{}, {"--"}, {"-psn_0_12345"}};

std::string words(const std::vector<std::string>& arguments) {
    return arguments.empty() ? "no arguments" : arguments.front();
}

class SecondStartEndToEnd : public CompanionTest {
protected:
    void SetUp() override {
        CompanionTest::SetUp();
        // No session bus of the user's: nothing here may reach the desktop the tests run on.
        moreEnvironment = {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + home.file("run/no-session-bus")};
    }

    // Starts the executable again as the user would; its exit status once it has ended, and
    // what it printed in `printed`.
    std::optional<int> startAgain(const std::vector<std::string>& arguments, std::string& printed) {
        Companion later;
        const std::string output = home.file("later.out");
        if (!later.launch(arguments, environment(), output)) return std::nullopt;
        const auto status = later.ended(loadedWait);
        printed = fileText(output).value_or("");
        return status;
    }

    // The first copy still runs and serves both of its sockets.
    void expectTheFirstServes(const std::string& after) {
        EXPECT_FALSE(companion.ended(0ms)) << "the running copy ended after " << after;
        EXPECT_TRUE(ask("status")) << "MCP status went unanswered after " << after;
        EXPECT_TRUE(SocketPeer(Control::hookPath(paths())).connected()) << "the hook socket refused after " << after;
    }
};

}  // namespace

TEST_F(SecondStartEndToEnd, WithoutADisplayTheLaterStartSaysItRunsAndEnds) {
    start();
    for (const auto& arguments : laterStarts) {
        std::string printed;
        EXPECT_EQ(startAgain(arguments, printed), 0) << words(arguments);
        EXPECT_EQ(printed, "Vazezi Ruvuru is already running; there is no display to show its window on.\n")
            << words(arguments);
        expectTheFirstServes(words(arguments));
    }
}

TEST_F(SecondStartEndToEnd, OnADesktopTheLaterStartOpensThePanelOfTheRunningCopy) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0 || ::access("/usr/bin/xwininfo", X_OK) != 0)
        GTEST_SKIP() << "needs Xvfb and xwininfo: install the packages xvfb and x11-utils";
    XvfbServer xvfb("1280x900x24");
    ASSERT_TRUE(xvfb.display()) << "Xvfb did not start";
    // The first run is done, so the panel window is what a start opens.
    home.write(".config/RevedOzovez/defaults.json", R"({"onboarding.done": true})");
    moreEnvironment.push_back("DISPLAY=" + *xvfb.display());
    moreEnvironment.push_back("QT_QPA_PLATFORM=xcb");
    start();
    ASSERT_EQ(mappedWindows(*xvfb.display(), "360x660"), 0);

    for (const auto& arguments : laterStarts) {
        std::string printed;
        EXPECT_EQ(startAgain(arguments, printed), 0) << words(arguments);
        EXPECT_EQ(printed, "") << words(arguments);
        expectTheFirstServes(words(arguments));
    }
    EXPECT_TRUE(waitUntil([&] { return mappedWindows(*xvfb.display(), "360x660") == 1; }))
        << "the panel window did not appear";
}

TEST_F(SecondStartEndToEnd, OfTwoStartsAtOnceOneStaysResident) {
    // Both as the service starts the resident process.
    auto asTheService = environment();
    asTheService.push_back("REVEDOZOVEZ_SERVICE=1");
    Companion other;
    ASSERT_TRUE(other.launch({}, asTheService));
    ASSERT_TRUE(companion.launch({}, asTheService));
    // One of them hands over to the other and ends; which one is up to the race.
    Companion* survivor = nullptr;
    std::optional<int> ended;
    ASSERT_TRUE(waitUntil(
        [&] {
            if ((ended = other.ended(0ms))) survivor = &companion;
            else if ((ended = companion.ended(0ms))) survivor = &other;
            return survivor != nullptr;
        },
        30s))
        << "both stayed up";
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(waitUntil([&] { return ask("status").has_value(); }));
    EXPECT_TRUE(SocketPeer(Control::hookPath(paths())).connected());
    EXPECT_FALSE(survivor->ended(0ms)) << "no copy is left running";
}
