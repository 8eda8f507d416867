// The real input tap on a desktop of the test's own, driven through XTEST by xdotool, and
// capture over fakes: what an agent's keys become.
#include "CaptureFixture.hpp"

#include "platform/x11/XInputTap.hpp"

#include "DesktopSession.hpp"
#include "WaitUntil.hpp"

namespace {

class CaptureTap : public CaptureFixture {
protected:
    void SetUp() override {
        if (session.missing()) GTEST_SKIP() << "the input tap's tests need " << *session.missing();
    }
    // xdotool as an agent's tool, there until it goes, so that the tap names it however late.
    PipedChild agent() const { return session.heldXdotool(home.path()); }
    // Capture has what `tool` gave before a click of its own, which lands on nothing.
    bool delivered(PipedChild& tool) {
        const int before = accessibility.hitTests;
        if (!tool.send("click 1")) return false;
        return waitUntil(
            [&] {
                executor.runAll();
                return accessibility.hitTests > before;
            },
            loadedWait);
    }

    // Capture over the real tap. The tap listens once it has started: its first click arrives.
    void listen() {
        capture = std::make_unique<Capture>(
            CaptureLayers{store, redactor, executor, clock, accessibility, workspace, xtap, screen, executor, defaults, paths, self});
        capture->start();
        executor.runAll();
        PipedChild tool = agent();
        ASSERT_TRUE(delivered(tool));
        workspace.front = pid;
    }

    DesktopSession session;
    XInputTap xtap{{{"DISPLAY", session.display()}}};
};

TEST_F(CaptureTap, ModifierKeysOfTheKeyboardMapAreFlagsNeverKeys) {
    listen();

    struct Case {
        std::string input;
        std::optional<std::string> type;  // the event made, if any
        std::optional<double> chars;
        std::optional<std::string> combo;
    } cases[] = {
        {"type Hello", "type", 5, std::nullopt},
        {"key ctrl+shift+s", "key", std::nullopt, "ctrl+s"},
        {"key super+alt+x", "key", std::nullopt, "cmd+alt+x"},
        {"key shift+Tab", "type", 1, std::nullopt},
        {"key Shift_L", std::nullopt, std::nullopt, std::nullopt},
        {"key Caps_Lock Caps_Lock", std::nullopt, std::nullopt, std::nullopt},
        {"key ISO_Level3_Shift", std::nullopt, std::nullopt, std::nullopt},
        {"key Num_Lock Num_Lock", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto before = stored().size();
        PipedChild tool = agent();
        ASSERT_TRUE(tool.send(c.input)) << c.input;
        ASSERT_TRUE(delivered(tool)) << c.input;
        settle();
        const auto events = stored();
        ASSERT_EQ(events.size() - before, c.type ? 1u : 0u) << c.input;
        if (!c.type) continue;
        EXPECT_EQ(events.back().type, *c.type) << c.input;
        EXPECT_EQ(numberAt(events.back().detail, "chars"), c.chars) << c.input;
        EXPECT_EQ(textAt(events.back().detail, "combo"), c.combo) << c.input;
    }
}

// The server gives a gone client's id to the next one: each agent process is named as itself
// however clients come and go between them.
TEST_F(CaptureTap, EachKeyIsItsOwnSendersWhileClientsComeAndGo) {
    listen();
    for (int round = 0; round < 3; ++round) {
        pid_t sender = 0;
        {
            PipedChild tool = agent();
            sender = tool.pid();
            ASSERT_TRUE(tool.send("key a"));
            ASSERT_TRUE(delivered(tool));
        }
        // Another client takes the id of the one gone.
        ASSERT_GT(session.run({"xdotool", "getmouselocation"}, home.path()), 0);
        settle();
        ASSERT_EQ(stored().size(), std::size_t(round + 1));
        EXPECT_EQ(textAt(stored().back().detail, "sender"), "pid" + std::to_string(sender)) << round;
    }
}

}  // namespace
