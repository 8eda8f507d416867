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
    // Runs xdotool and waits for it; its pid.
    pid_t xdotool(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "xdotool");
        return session.run(arguments, home.path());
    }
    // Capture has what the tap gave before a click, which lands on nothing.
    bool delivered() {
        const int before = accessibility.hitTests;
        xdotool({"click", "1"});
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
        ASSERT_TRUE(delivered());
        workspace.front = pid;
    }

    DesktopSession session;
    XInputTap xtap{{{"DISPLAY", session.display()}}};
};

TEST_F(CaptureTap, ModifierKeysOfTheKeyboardMapAreFlagsNeverKeys) {
    listen();

    struct Case {
        std::vector<std::string> input;
        std::optional<std::string> type;  // the event made, if any
        std::optional<double> chars;
        std::optional<std::string> combo;
    } cases[] = {
        {{"type", "Hello"}, "type", 5, std::nullopt},
        {{"key", "ctrl+shift+s"}, "key", std::nullopt, "ctrl+s"},
        {{"key", "super+alt+x"}, "key", std::nullopt, "cmd+alt+x"},
        {{"key", "shift+Tab"}, "type", 1, std::nullopt},
        {{"key", "Shift_L"}, std::nullopt, std::nullopt, std::nullopt},
        {{"key", "Caps_Lock", "Caps_Lock"}, std::nullopt, std::nullopt, std::nullopt},
        {{"key", "ISO_Level3_Shift"}, std::nullopt, std::nullopt, std::nullopt},
        {{"key", "Num_Lock", "Num_Lock"}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string name = c.input.back();
        const auto before = stored().size();
        xdotool(c.input);
        ASSERT_TRUE(delivered()) << name;
        settle();
        const auto events = stored();
        ASSERT_EQ(events.size() - before, c.type ? 1u : 0u) << name;
        if (!c.type) continue;
        EXPECT_EQ(events.back().type, *c.type) << name;
        EXPECT_EQ(numberAt(events.back().detail, "chars"), c.chars) << name;
        EXPECT_EQ(textAt(events.back().detail, "combo"), c.combo) << name;
    }
}

// The server gives a gone client's id to the next one: each agent process is named as itself
// however clients come and go between them, and however late RECORD hands their requests over.
TEST_F(CaptureTap, EachKeyIsItsOwnSendersWhileClientsComeAndGo) {
    listen();
    for (int round = 0; round < 3; ++round) {
        const pid_t sender = xdotool({"key", "a"});
        xdotool({"getmouselocation"});
        ASSERT_TRUE(delivered());
        settle();
        ASSERT_EQ(stored().size(), std::size_t(round + 1));
        EXPECT_EQ(textAt(stored().back().detail, "sender"), "pid" + std::to_string(sender)) << round;
    }
}

}  // namespace
