#include "core/control/Control.hpp"
#include "platform/Paths.hpp"
#include "platform/SpawnProcessRunner.hpp"

#include "FakeLog.hpp"
#include "TempDir.hpp"
#include "WaitUntil.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const std::string notRunning =
    "Vazezi Ruvuru isn't running. Start it with: systemctl --user start com.revedozovez.companion\n";

std::string contentOf(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

FakeLog& serverLog() {
    static auto* log = new FakeLog;
    return *log;
}

}  // namespace

// The real executable in a temporary HOME, with a fake systemctl first on PATH that notes its
// arguments in HOME/systemctl.calls.
class CommandLine : public ::testing::Test {
protected:
    TempDir home;
    Paths paths = Paths::fromEnvironment({{"HOME", home.path()}});
    SpawnProcessRunner runner;

    void SetUp() override {
        const std::string fake = home.write("fake-bin/systemctl", "#!/bin/sh\necho \"$@\" >> \"$HOME/systemctl.calls\"\n");
        fs::permissions(fake, fs::perms::owner_all);
    }

    // Runs `program` (the built executable by default) as the user of the temporary HOME.
    ProcessRunner::Result run(std::vector<std::string> arguments, const std::string& program = REVEDOZOVEZ_EXE) {
        const char* path = std::getenv("PATH");
        return runner.run(program, arguments,
                          {{"HOME", home.path()},
                           {"XDG_DATA_HOME", ""},
                           {"XDG_CONFIG_HOME", ""},
                           {"XDG_STATE_HOME", ""},
                           {"XDG_RUNTIME_DIR", ""},
                           {"XPC_SERVICE_NAME", ""},
                           {"PATH", home.file("fake-bin") + ":" + (path ? path : "/usr/bin:/bin")}});
    }

    // A resident copy: the MCP socket in the temporary HOME, answering with `answer`.
    void startResident(std::function<Control::ToolResult(const std::string& tool)> answer) {
        Control::startMCP(Control::mcpPath(paths), {Control::Tool("status", ""), Control::Tool("pair", ""), Control::Tool("show", "")},
                          [answer](const std::string& name, const json&, Control::Reply reply) { reply(answer(name)); },
                          serverLog());
    }

    std::string unitExecStart() {
        const std::string unit = contentOf(home.file(".config/systemd/user/com.revedozovez.companion.service"));
        const auto start = unit.find("ExecStart=");
        return start == std::string::npos ? "" : unit.substr(start, unit.find('\n', start) - start);
    }
};

TEST_F(CommandLine, AnUnknownWordPrintsTheUsageLine) {
    auto result = run({"help"});
    EXPECT_EQ(result.out, "usage: vazezi-ruvuru pair | status\n");
    EXPECT_FALSE(result.ok);
    // The exit status itself: 2.
    EXPECT_EQ(std::system(("HOME='" + home.path() + "' '" REVEDOZOVEZ_EXE "' Pair >/dev/null").c_str()) >> 8, 2);
}

TEST_F(CommandLine, StatusWithNothingRunning) {
    auto result = run({"status"});
    EXPECT_EQ(result.out, notRunning);
    EXPECT_FALSE(result.ok);
}

TEST_F(CommandLine, StatusAndPairTalkToTheResidentCopy) {
    auto statusCalls = std::make_shared<std::atomic<int>>(0);
    startResident([statusCalls](const std::string& tool) {
        if (tool == "pair") return Control::text("<QR code>");
        return Control::text(++*statusCalls < 2 ? "iPhone: waiting for the QR scan" : "iPhone: paired, 1 connected now");
    });
    auto status = run({"status"});
    EXPECT_TRUE(status.ok);
    EXPECT_EQ(status.out, "iPhone: waiting for the QR scan\n");

    auto pair = run({"pair"});
    EXPECT_TRUE(pair.ok) << pair.out;
    EXPECT_TRUE(pair.out.starts_with(
        "<QR code>\nScan it with Vazezi Ruvuru on your iPhone (same Wi\u2011Fi as this computer)."))
        << pair.out;
    EXPECT_NE(pair.out.find("Your iPhone is paired with this computer."), std::string::npos) << pair.out;
    EXPECT_NE(pair.out.find("✓ Connected."), std::string::npos) << pair.out;
}

TEST_F(CommandLine, SetupWritesTheUnitAndTheCommandForTheRealExecutable) {
    const std::string executable = fs::canonical(REVEDOZOVEZ_EXE).string();
    auto result = run({"setup"});
    EXPECT_TRUE(result.ok) << result.out;
    EXPECT_EQ(unitExecStart(), "ExecStart=\"" + executable + "\"");
    EXPECT_EQ(fs::read_symlink(home.file(".local/bin/vazezi-ruvuru")), executable);
    EXPECT_EQ(contentOf(home.file("systemctl.calls")),
              "--user daemon-reload\n"
              "--user enable com.revedozovez.companion.service\n"
              "--user restart com.revedozovez.companion.service\n");

    // Run again through the terminal command: the unit still names the executable, not the link.
    fs::remove(home.file(".config/systemd/user/com.revedozovez.companion.service"));
    EXPECT_TRUE(run({"setup"}, home.file(".local/bin/vazezi-ruvuru")).ok);
    EXPECT_EQ(unitExecStart(), "ExecStart=\"" + executable + "\"");
}

TEST_F(CommandLine, SetupFailsWhenSystemctlFails) {
    home.write("fake-bin/systemctl", "#!/bin/sh\nexit 1\n");
    auto result = run({"setup"});
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(fs::is_symlink(home.file(".local/bin/vazezi-ruvuru"))) << "the terminal command is made anyway";
}

TEST_F(CommandLine, ABundleOpenedFromDownloadsInstallsItselfAndHandsOver) {
    const std::string bundle = home.file("Downloads/Vazezi Ruvuru.app");
    fs::create_directories(bundle + "/Contents/MacOS");
    fs::copy_file(REVEDOZOVEZ_EXE, bundle + "/Contents/MacOS/vazezi-ruvuru");
    auto shows = std::make_shared<std::atomic<int>>(0);
    // The service manager starts the resident copy when the installed copy restarts the unit.
    std::thread service([&] {
        if (waitUntil([&] { return contentOf(home.file("systemctl.calls")).find("restart") != std::string::npos; }))
            startResident([shows](const std::string& tool) {
                *shows += tool == "show";
                return Control::text("ok");
            });
    });

    auto result = run({}, bundle + "/Contents/MacOS/vazezi-ruvuru");
    service.join();
    EXPECT_TRUE(result.ok) << result.out;
    EXPECT_EQ(*shows, 1);
    const std::string installed = home.file(".local/opt/Vazezi Ruvuru.app/Contents/MacOS/vazezi-ruvuru");
    EXPECT_TRUE(fs::exists(installed));
    // The installed copy set up the service and the command for itself.
    EXPECT_EQ(unitExecStart(), "ExecStart=\"" + installed + "\"");
    EXPECT_EQ(fs::read_symlink(home.file(".local/bin/vazezi-ruvuru")), installed);
}
