// The real companion with its system bus on a private dbus-daemon holding a small logind and
// polkit: a keep-awake session from the MCP tool to logind's lock and back, and a crash, also
// one that left the backlight dark; and with a logind and polkit that never answer.
#include "Companion.hpp"
#include "FakeLog.hpp"
#include "FakeLogind.hpp"
#include "FileText.hpp"
#include "FreePort.hpp"
#include "SilentServices.hpp"
#include "TempDir.hpp"
#include "WaitUntil.hpp"
#include "core/control/Control.hpp"
#include "kit/store/Store.hpp"
#include "platform/Clock.hpp"
#include "platform/files/Paths.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

class LidEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(logind.ready());
        fs::create_directories(home.file("run"));
    }

    void start() { start(companion); }
    void start(Companion& which) {
        ASSERT_TRUE(which.start({"HOME=" + home.path(), "XDG_RUNTIME_DIR=" + home.file("run"), "PATH=/usr/bin:/bin",
                                     "QUOBEL_PORT=" + std::to_string(freePort()),
                                     "DBUS_SYSTEM_BUS_ADDRESS=" + logind.address(),
                                     "DBUS_SESSION_BUS_ADDRESS=" + logind.address()}));
    }

    Paths paths() const { return Paths::fromEnvironment({{"HOME", home.path()}}); }
    std::optional<Control::Answer> ask(const std::string& tool, const Json& arguments = Json::object()) const {
        return Control::ask(Control::mcpPath(paths()), tool, arguments).answer;
    }
    // The answer's text; empty when no answer came in time, as on a machine loaded enough.
    std::string answerText(const std::string& tool, const Json& arguments = Json::object()) const {
        return ask(tool, arguments).value_or(Control::Answer{}).text;
    }
    std::string marker() const { return paths().supportDir() + "/lid-session.json"; }
    std::string brightness() const { return paths().supportDir() + "/lid-brightness.json"; }
    // The companion with a /sys/class of the test's making, with one backlight (of 100 levels),
    // seen through a mount namespace of its own (the same process, so the marker names it as usual).
    std::string backlitCompanion(const std::string& name = "acpi_video0", const std::string& type = "firmware",
                                 int level = 60) const {
        for (const char* folder : {"sys/class/power_supply", "sys/class/thermal"}) fs::create_directories(home.file(folder));
        const std::string light = "sys/class/backlight/" + name + "/";
        home.write(light + "type", type + "\n");
        home.write(light + "brightness", std::to_string(level) + "\n");
        home.write(light + "max_brightness", "100\n");
        const std::string program =
            home.write("backlit", "#!/bin/sh\nexec /usr/bin/unshare --mount --map-root-user /bin/sh -c "
                                  "'/bin/mount --bind \"$0\" /sys/class && exec \"$1\"' '" +
                                      home.file("sys/class") + "' '" REVEDOZOVEZ_EXE "'\n");
        fs::permissions(program, fs::perms::owner_all);
        return program;
    }
    // The last backlight setting logind took: its name and value.
    Json lastBrightness() {
        const Json set = logind.state()["brightness"];
        return set.empty() ? Json() : Json::array({set.back()[2], set.back()[3]});
    }
    Json lock() {
        auto locks = logind.locks("Vazezi Ruvuru", "block");
        return locks.empty() ? Json() : locks.back();
    }
    // The latest display inhibition the screen saver took, or null.
    Json screenSaverHold() {
        const Json holds = logind.state()["screensaver"];
        return holds.empty() ? Json() : holds.back();
    }
    // The polkit questions that let the desktop's agent ask the user.
    std::size_t prompts() {
        const Json state = logind.state();
        std::size_t count = 0;
        for (const auto& question : state["questions"]) count += question["flags"] == 1;
        return count;
    }
    std::set<std::string> powerOps() {
        Store store(paths().supportDir() + "/quobel.sqlite", log, clock);
        std::set<std::string> ops;
        for (const Event& event : store.events("mac-power")) ops.insert(textAt(event.detail, "op").value_or(""));
        return ops;
    }

    FakeLogind logind;
    TempDir home;
    FakeLog log;
    SystemClock clock;
    Companion companion;
};

TEST_F(LidEndToEndTest, ASessionHoldsLogindsLockFromStartToStop) {
    logind.ask({{"set", {{"polkit", {{"org.freedesktop.login1.inhibit-block-sleep", {false, true}}}}}}});
    start();
    auto refused = ask("keep_awake", {{"action", "start"}, {"hours", 1}});
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->isError);
    EXPECT_EQ(refused->text, "Run keep_awake with action setup first.");
    EXPECT_NE(answerText("status").find("\nKeep awake: not set up\n"), std::string::npos);

    logind.ask({{"set", {{"polkit", Json::object()}}}});
    auto started = ask("keep_awake", {{"action", "start"}, {"hours", 1}});
    ASSERT_TRUE(started);
    EXPECT_FALSE(started->isError) << started->text;
    EXPECT_EQ(started->text.rfind("Keep awake on until ", 0), 0u) << started->text;
    EXPECT_NE(answerText("status").find("\nKeep awake: on until "), std::string::npos);
    EXPECT_EQ(fileText(marker()), R"({"pid": )" + std::to_string(companion.pid()) + R"(, "prior": 0})");
    const Json held = lock();
    EXPECT_EQ(held["what"], "sleep:handle-lid-switch:idle");
    EXPECT_EQ(held["pid"], companion.pid());
    EXPECT_EQ(held["released"], false);
    EXPECT_EQ(screenSaverHold()["released"], false);

    auto stopped = ask("keep_awake", {{"action", "stop"}});
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->text, "Keep awake is off.");
    EXPECT_TRUE(waitUntil([&] { return lock()["released"] == true; }));
    // On a busy bus the screen saver may answer the release after the call gave up waiting, and
    // so after the lock went.
    EXPECT_TRUE(waitUntil([&] { return screenSaverHold()["released"] == true; }));
    EXPECT_FALSE(fs::exists(marker()));
    EXPECT_NE(answerText("status").find("\nKeep awake: off\n"), std::string::npos);
    EXPECT_TRUE(waitUntil([&] { return powerOps() == std::set<std::string>{"session_start", "session_end"}; }));
}

TEST_F(LidEndToEndTest, AKilledCompanionLetsSleepBackAtOnceAndTheNextStartClearsItsMarker) {
    start();
    auto started = ask("keep_awake", {{"action", "start"}, {"hours", 2}});
    ASSERT_TRUE(started && !started->isError);
    ASSERT_TRUE(fs::exists(marker()));
    companion.kill(SIGKILL);
    EXPECT_TRUE(waitUntil([&] { return lock()["released"] == true; }));
    EXPECT_TRUE(fs::exists(marker()));  // nothing ran on the way out

    start();
    EXPECT_TRUE(waitUntil([&] { return !fs::exists(marker()); }));
    EXPECT_TRUE(waitUntil([&] { return answerText("status").find("\nKeep awake: off\n") != std::string::npos; }));
}

// A backlight left dark by a killed session: the next start sets it back once the lid reads
// open (at once, or at a poll after a refused first try) and removes the level it kept.
TEST_F(LidEndToEndTest, ABacklightAKilledSessionLeftDarkComesBackWhenTheLidOpens) {
    if (std::system("/usr/bin/unshare --mount --map-root-user /bin/true") != 0)
        GTEST_SKIP() << "no mount namespace for a /sys of the test's own";
    const std::string backlit = backlitCompanion();
    struct Case {
        const char* name;
        bool openBeforeTheStart;
        int refused;  // SetBrightness calls logind refuses at the opening
    };
    for (const Case& c : {Case{"open at the start", true, 0}, Case{"opened later, refused once", false, 1}}) {
        SCOPED_TRACE(c.name);
        logind.ask({{"set", {{"LidClosed", true}, {"brightness_fails", 0}}}});
        Companion first(backlit);
        start(first);
        auto started = ask("keep_awake", {{"action", "start"}, {"hours", 2}});
        ASSERT_TRUE(started && !started->isError);
        ASSERT_TRUE(waitUntil([&] { return lastBrightness() == Json::array({"acpi_video0", 0}); }));
        EXPECT_EQ(fileText(brightness()), R"({"backlight":"acpi_video0","brightness":60})");
        first.kill(SIGKILL);
        const auto refusedBefore = logind.state()["brightness_refused"].get<int>();

        logind.ask({{"set", {{"LidClosed", !c.openBeforeTheStart}, {"brightness_fails", c.refused}}}});
        Companion second(backlit);
        start(second);
        logind.ask({{"set", {{"LidClosed", false}}}});
        EXPECT_TRUE(waitUntil([&] { return lastBrightness() == Json::array({"acpi_video0", 60}); }));
        EXPECT_TRUE(waitUntil([&] { return !fs::exists(brightness()); }));
        EXPECT_EQ(logind.state()["brightness_refused"].get<int>() - refusedBefore, c.refused);
        second.kill(SIGKILL);
    }
}

// A level kept for a backlight that is gone (a driver changed between a crash and this start):
// dropped as the companion starts, so a session keeps the present backlight's own level, which
// comes back when the lid opens and when the session stops; logind is never asked for the old one.
TEST_F(LidEndToEndTest, ALevelKeptForABacklightThatIsGoneLeavesThePresentOneLit) {
    if (std::system("/usr/bin/unshare --mount --map-root-user /bin/true") != 0)
        GTEST_SKIP() << "no mount namespace for a /sys of the test's own";
    const std::string backlit = backlitCompanion("intel_backlight", "raw", 50);
    {
        std::ofstream kept(brightness());
        kept << R"({"backlight":"acpi_video0","brightness":60})";
    }
    logind.ask({{"set", {{"LidClosed", true}, {"backlights", {"intel_backlight"}}}}});
    Companion backlitOne(backlit);
    start(backlitOne);
    EXPECT_TRUE(waitUntil([&] { return !fs::exists(brightness()); }));
    auto started = ask("keep_awake", {{"action", "start"}, {"hours", 2}});
    ASSERT_TRUE(started && !started->isError);
    ASSERT_TRUE(waitUntil([&] { return lastBrightness() == Json::array({"intel_backlight", 0}); }));
    EXPECT_EQ(fileText(brightness()), R"({"backlight":"intel_backlight","brightness":50})");

    logind.ask({{"set", {{"LidClosed", false}}}});
    EXPECT_TRUE(waitUntil([&] { return lastBrightness() == Json::array({"intel_backlight", 50}); }));
    EXPECT_TRUE(waitUntil([&] { return !fs::exists(brightness()); }));
    logind.ask({{"set", {{"LidClosed", true}}}});
    ASSERT_TRUE(waitUntil([&] { return lastBrightness() == Json::array({"intel_backlight", 0}); }));
    auto stopped = ask("keep_awake", {{"action", "stop"}});
    ASSERT_TRUE(stopped && !stopped->isError);
    EXPECT_TRUE(waitUntil([&] { return lastBrightness() == Json::array({"intel_backlight", 50}); }));
    EXPECT_FALSE(fs::exists(brightness()));
    EXPECT_EQ(logind.state()["brightness_refused"], 0);
}

TEST_F(LidEndToEndTest, TheCompanionServesWhileTheUserAnswersTheSetUpPrompt) {
    logind.ask({{"set", {{"hold_questions", true}}}});
    start();
    auto setUp = std::async(std::launch::async, [&] { return ask("keep_awake", {{"action", "setup"}}); });
    ASSERT_TRUE(waitUntil([&] { return prompts() == 1; }));
    // The prompt is open: tools, timers and the lid poll go on.
    auto status = ask("status");
    ASSERT_TRUE(status);
    EXPECT_NE(status->text.find("\nKeep awake: "), std::string::npos) << status->text;
    EXPECT_EQ(setUp.wait_for(0s), std::future_status::timeout);

    for (std::size_t asked = 1; asked <= 3; ++asked) {
        ASSERT_TRUE(waitUntil([&] { return prompts() == asked; }));
        logind.ask({{"answer", true}});
    }
    const auto answer = setUp.get();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->isError);
    EXPECT_EQ(answer->text, "Keep awake is set up.");

    // The user refuses the second question: the third is never asked.
    logind.ask({{"set", {{"hold_questions", false},
                         {"polkit", {{"org.freedesktop.login1.inhibit-handle-lid-switch", {false, false}}}}}}});
    const auto refused = ask("keep_awake", {{"action", "setup"}});
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->isError);
    EXPECT_EQ(refused->text, "Setup was cancelled or failed.");
    EXPECT_EQ(prompts(), 5u);
}

// Logind, polkit and the screen saver own their names and never answer: the companion still
// serves at once, a keep_awake start is answered within the bounds of its questions, and while
// the set-up's question waits for the user (minutes) status and stop are answered.
TEST(LidSilentServicesEndToEndTest, TheSocketsAndStatusAnswerWhileAKeepAwakeCallWaits) {
    SilentServices services;
    ASSERT_TRUE(services.ready());
    TempDir home;
    fs::create_directories(home.file("run"));
    const Paths paths = Paths::fromEnvironment({{"HOME", home.path()}});
    const auto ask = [&](const std::string& tool, const Json& arguments = Json::object()) {
        return Control::ask(Control::mcpPath(paths), tool, arguments).answer;
    };
    Companion companion;
    ASSERT_TRUE(companion.start({"HOME=" + home.path(), "XDG_RUNTIME_DIR=" + home.file("run"), "PATH=/usr/bin:/bin",
                                 "QUOBEL_PORT=" + std::to_string(freePort()),
                                 "DBUS_SYSTEM_BUS_ADDRESS=" + services.address(),
                                 "DBUS_SESSION_BUS_ADDRESS=" + services.address()}));
    EXPECT_TRUE(fs::exists(Control::hookPath(paths)));

    auto start = std::async(std::launch::async, [&] { return ask("keep_awake", {{"action", "start"}, {"hours", 1}}); });
    const auto status = ask("status");
    ASSERT_TRUE(status);
    EXPECT_NE(status->text.find("\nKeep awake: not known: "), std::string::npos) << status->text;
    ASSERT_TRUE(waitUntil([&] { return start.wait_for(0s) == std::future_status::ready; }));
    const auto started = start.get();
    ASSERT_TRUE(started);
    EXPECT_TRUE(started->isError);
    EXPECT_EQ(started->text, "Couldn't turn sleep off: polkit does not answer.");
    EXPECT_TRUE(waitUntil([&] {
        const std::string said = ask("status").value_or(Control::Answer{}).text;
        return said.find("\nKeep awake: not known: polkit does not answer\n") != std::string::npos;
    }));

    // The set-up's question is with polkit, where the user would answer it.
    const int asked = services.calls("CheckAuthorization");
    auto setUp = std::async(std::launch::async, [&] { return ask("keep_awake", {{"action", "setup"}}); });
    ASSERT_TRUE(waitUntil([&] { return services.calls("CheckAuthorization") > asked; }));
    EXPECT_TRUE(ask("status"));
    const auto stopped = ask("keep_awake", {{"action", "stop"}});
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->text, "Keep awake is off.");
    EXPECT_EQ(setUp.wait_for(0s), std::future_status::timeout);
    companion.kill(SIGKILL);
    EXPECT_FALSE(setUp.get());
}

}  // namespace
