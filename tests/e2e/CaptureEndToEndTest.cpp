// The real companion on a desktop of the test's own: capture's permissions through the
// "permission" tool and the status line.
#include "core/control/Control.hpp"
#include "platform/Paths.hpp"

#include "DesktopSession.hpp"
#include "WaitUntil.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <signal.h>
#include <sys/wait.h>

namespace {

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
    void start(const std::map<std::string, std::string>& extra = {}) {
        auto environment = extra;
        environment["XDG_RUNTIME_DIR"] = home.file("run");
        environment["QUOBEL_PORT"] = "0";
        companion = session.spawn({REVEDOZOVEZ_EXE}, home.path(), environment);
        ASSERT_GT(companion, 0);
        ASSERT_TRUE(waitUntil([&] { return ask("status").has_value(); }, std::chrono::seconds(20)));
    }
    std::optional<Control::Answer> ask(const std::string& tool, const nlohmann::json& arguments = nlohmann::json::object()) {
        return Control::ask(Control::mcpPath(Paths::fromEnvironment({{"HOME", home.path()}})), tool, arguments).answer;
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
    pid_t companion = 0;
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
        std::chrono::seconds(30)))
        << permissions();
}

TEST_F(CaptureEndToEnd, AWaylandSessionTurnsCaptureOff) {
    start({{"XDG_SESSION_TYPE", "wayland"}});
    EXPECT_EQ(permissions(),
              "Permissions: Accessibility \u2717, Input Monitoring \u2717, Screen Recording \u2717 \u00b7 capture off "
              "(Wayland session: capture needs X11)");
}

}  // namespace
