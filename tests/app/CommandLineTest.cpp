#include "core/control/Control.hpp"
#include "core/entry/Setup.hpp"
#include "platform/files/FileLock.hpp"
#include "platform/files/Paths.hpp"
#include "platform/process/SpawnProcessRunner.hpp"

#include "Companion.hpp"
#include "CompanionProcesses.hpp"
#include "FakeLog.hpp"
#include "FreePort.hpp"
#include "SocketPeer.hpp"
#include "TempDir.hpp"
#include "WaitUntil.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const std::string notRunning = "Vazezi Ruvuru isn't running. Start it with: ";
const std::string noDisplay = "RevedOzovez: no display answers; running without the tray and windows\n";

std::string contentOf(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// The value of the first "key=" line of a desktop entry or unit, its quotes taken off.
std::string valueOf(const std::string& text, const std::string& key) {
    const auto start = text.find("\n" + key + "=");
    if (start == std::string::npos) return "";
    const auto from = start + key.size() + 2;
    std::string value = text.substr(from, text.find('\n', from) - from);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
}

FakeLog& serverLog() {
    static auto* log = new FakeLog;
    return *log;
}

}  // namespace

// The real executable in a temporary HOME, with a fake systemctl first on PATH that notes its
// arguments in HOME/systemctl.calls and reports the user's manager running.
class CommandLine : public ::testing::Test {
protected:
    TempDir home;
    Paths paths = Paths::fromEnvironment({{"HOME", home.path()}});
    SpawnProcessRunner runner;
    const std::string installed = home.file(".local/opt/vazezi-ruvuru/bin/vazezi-ruvuru");

    void SetUp() override { fakeSystemctl("exit 0"); }

    // A systemctl that notes its arguments, answers is-system-running with `state` and then
    // runs `rest`.
    void fakeSystemctl(const std::string& rest, const std::string& state = "running") {
        const std::string fake = home.write("fake-bin/systemctl", "#!/bin/sh\necho \"$@\" >> \"$HOME/systemctl.calls\"\n"
                                            "[ \"$2\" = is-system-running ] && echo " + state + "\n" + rest + "\n");
        fs::permissions(fake, fs::perms::owner_all);
    }

    // The user's session as this test sets it: no display, not started by the service.
    std::map<std::string, std::string> session() const {
        const char* path = std::getenv("PATH");
        return {{"HOME", home.path()},
                {"XDG_DATA_HOME", ""},
                {"XDG_CONFIG_HOME", ""},
                {"XDG_STATE_HOME", ""},
                {"XDG_RUNTIME_DIR", ""},
                {"DISPLAY", ""},
                {"WAYLAND_DISPLAY", ""},
                {"XAUTHORITY", ""},
                {"REVEDOZOVEZ_SERVICE", ""},
                {"PATH", home.file("fake-bin") + ":" + (path ? path : "/usr/bin:/bin")}};
    }

    // The session as "NAME=value" entries, with its own link port and no buses to reach.
    std::vector<std::string> sessionEntries() const {
        std::vector<std::string> entries = {"QUOBEL_PORT=" + std::to_string(freePort()),
                                            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + home.file("no-bus"),
                                            "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + home.file("no-bus")};
        // An empty value in the session stands for a variable that is not set.
        for (const auto& [name, value] : session())
            if (!value.empty()) entries.push_back(name + "=" + value);
        return entries;
    }

    // Whether the command the "isn't running" line names can be run here: a program on the
    // session's search path, or an executable file.
    bool startsHere(const std::string& command) const {
        const std::string program = command.substr(0, command.find(' '));
        if (program.starts_with("/")) return ::access(program.c_str(), X_OK) == 0;
        return Setup::findProgram(program, session().at("PATH")).has_value();
    }

    // Runs `program` (the built executable by default) as the user of the temporary HOME.
    ProcessRunner::Result run(std::vector<std::string> arguments, const std::string& program = REVEDOZOVEZ_EXE) {
        return runner.run(program, arguments, session());
    }

    // Runs `program` with `arguments` to its end: its exit status, and what it printed in `printed`.
    std::optional<int> exitStatus(const std::vector<std::string>& arguments, std::string& printed,
                                  const std::string& program = REVEDOZOVEZ_EXE) {
        std::vector<std::string> environment;
        for (const auto& [name, value] : session()) environment.push_back(name + "=" + value);
        Companion child(program);
        if (!child.launch(arguments, environment, home.file("printed"))) return std::nullopt;
        const auto status = child.ended(loadedWait);
        printed = contentOf(home.file("printed"));
        return status;
    }

    // The resident place, held by this test as a resident copy holds it.
    void holdResidentPlace() { residentLock = lockFile(paths.supportDir() + "/resident.lock"); }
    UniqueFd residentLock;

    // A resident copy: the MCP socket in the temporary HOME, answering with `answer`.
    void startResident(std::function<Control::ToolResult(const std::string& tool)> answer) {
        Control::startMCP(Control::mcpPath(paths), {Control::Tool("status", ""), Control::Tool("pair", ""), Control::Tool("show", "")},
                          [answer](const std::string& name, const json&, Control::Reply reply) { reply(answer(name)); },
                          serverLog());
    }

    // Every path in the temporary HOME but the file that takes what a run prints.
    std::set<std::string> homeTree() const {
        std::set<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(home.path()))
            if (entry.path() != home.file("printed")) found.insert(entry.path().string());
        return found;
    }

    std::string unitExecStart() {
        const std::string unit = contentOf(home.file(".config/systemd/user/com.revedozovez.companion.service"));
        const auto start = unit.find("ExecStart=");
        return start == std::string::npos ? "" : unit.substr(start, unit.find('\n', start) - start);
    }
};

TEST_F(CommandLine, AnUnknownWordPrintsTheUsageLine) {
    auto result = run({"help"});
    EXPECT_EQ(result.out, "usage: vazezi-ruvuru setup | pair | status\n");
    EXPECT_FALSE(result.ok);
    // The exit status itself: 2.
    EXPECT_EQ(std::system(("HOME='" + home.path() + "' '" REVEDOZOVEZ_EXE "' Pair >/dev/null").c_str()) >> 8, 2);
}

// Help asked of `setup` too: a request for help installs nothing.
TEST_F(CommandLine, HelpAndVersionAnswerWithoutStartingOrMakingAnything) {
    const std::string help =
        "usage: vazezi-ruvuru setup | pair | status\n"
        "  setup   installs Vazezi Ruvuru for this user and starts it as a service\n"
        "  pair    shows a code to pair your iPhone with, and waits for the phone\n"
        "  status  tells how the running Vazezi Ruvuru is doing\n"
        "With no word it starts Vazezi Ruvuru, or shows the copy already running.\n";
    const std::string version = "vazezi-ruvuru " + std::string(REVEDOZOVEZ_VERSION) + "\n";
    struct Case {
        std::vector<std::string> words;
        std::string printed;
    };
    const std::vector<Case> cases{{{"--help"}, help},          {{"-h"}, help},
                                  {{"--version"}, version},    {{"-V"}, version},
                                  {{"setup", "--help"}, help}, {{"setup", "-h"}, help},
                                  {{"setup", "now", "-h"}, help}};
    const auto before = homeTree();
    for (const auto& c : cases) {
        const std::string words = ::testing::PrintToString(c.words);
        std::string printed;
        EXPECT_EQ(exitStatus(c.words, printed), 0) << words;
        EXPECT_EQ(printed, c.printed) << words;
        EXPECT_TRUE(companionsIn(home.path()).empty()) << words << " left a companion running";
        EXPECT_EQ(homeTree(), before) << words << " made something";
        EXPECT_FALSE(fs::exists(home.file("systemctl.calls"))) << words << " ran systemctl";
    }
}

TEST_F(CommandLine, StatusWithNothingRunning) {
    auto result = run({"status"});
    ASSERT_TRUE(result.out.starts_with(notRunning)) << result.out;
    EXPECT_TRUE(startsHere(result.out.substr(notRunning.size(), result.out.size() - notRunning.size() - 1))) << result.out;
    EXPECT_FALSE(result.ok);
}

TEST_F(CommandLine, WithoutAUserManagerAStartFromTheMenuLogsToItsFileAndStatusNamesAStartThatExists) {
    fakeSystemctl("exit 1", "offline");
    std::string printed;
    ASSERT_EQ(exitStatus({"setup"}, printed), 1) << printed;
    // As the menu starts it: the desktop entry's Exec, without the service's marker.
    const std::string exec =
        valueOf(contentOf(home.file(".local/share/applications/com.revedozovez.companion.desktop")), "Exec");
    ASSERT_EQ(exec, installed);
    Companion menu(exec);
    ASSERT_TRUE(menu.launch({}, sessionEntries()));
    EXPECT_TRUE(waitUntil([&] { return Control::ask(Control::mcpPath(paths), "status", json::object()).answer.has_value(); }));
    EXPECT_EQ(occurrences(contentOf(paths.logFile()), noDisplay), 1u) << contentOf(paths.logFile());
    menu.kill(SIGTERM);
    EXPECT_EQ(occurrences(contentOf(paths.logFile()), "RevedOzovez: stopping\n"), 1u) << contentOf(paths.logFile());

    auto status = run({"status"});
    ASSERT_TRUE(status.out.starts_with(notRunning)) << status.out;
    const std::string command = status.out.substr(notRunning.size(), status.out.size() - notRunning.size() - 1);
    EXPECT_TRUE(startsHere(command)) << command;
    EXPECT_FALSE(command.starts_with("systemctl")) << "there is no user manager to start it";
}

TEST_F(CommandLine, UnderTheServiceEachLineIsLoggedOnceInTheFile) {
    ASSERT_TRUE(run({"setup"}).ok);
    // Started as systemd starts the unit: its program and environment, its standard error
    // where the unit sends it, else to the journal, which JOURNAL_STREAM then names; and as a
    // unit of an earlier version started it, its standard error appended to the log file.
    const std::string unit = contentOf(home.file(".config/systemd/user/com.revedozovez.companion.service"));
    const std::string journal = home.write("journal", "");
    struct stat stream {};
    ASSERT_EQ(::stat(journal.c_str(), &stream), 0);
    std::string errors = valueOf(unit, "StandardError");
    if (errors.starts_with("append:")) errors = errors.substr(7);
    else errors = journal;
    for (const auto& standardError : {errors, paths.logFile()}) {
        auto environment = sessionEntries();
        environment.push_back(valueOf(unit, "Environment"));
        if (standardError == journal)
            environment.push_back("JOURNAL_STREAM=" + std::to_string(stream.st_dev) + ":" + std::to_string(stream.st_ino));
        fs::remove(paths.logFile());
        Companion service(valueOf(unit, "ExecStart"));
        ASSERT_TRUE(service.launch({}, environment, journal, standardError));
        EXPECT_TRUE(waitUntil([&] { return Control::ask(Control::mcpPath(paths), "status", json::object()).answer.has_value(); }));
        service.kill(SIGTERM);
        const std::string logged = contentOf(paths.logFile());
        EXPECT_EQ(occurrences(logged, noDisplay), 1u) << standardError << ": " << logged;
        EXPECT_EQ(occurrences(logged, "RevedOzovez: stopping\n"), 1u) << standardError << ": " << logged;
    }
}

TEST_F(CommandLine, StatusFromAProcessThatTakesTheCallAndNeverAnswersEndsWithAReason) {
    holdResidentPlace();
    auto release = std::make_shared<Signal>();
    Control::listen(Control::mcpPath(paths), [release](Control::Connection&) {
        (void)release->waitFor(1, std::chrono::seconds(120));
    }, serverLog());
    std::string printed;
    const auto status = exitStatus({"status"}, printed);
    release->notify();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(printed, "Vazezi Ruvuru took the request but gave no answer in 10 seconds; see " + paths.logFile() + "\n");
}

TEST_F(CommandLine, StatusAndPairTalkToTheResidentCopy) {
    holdResidentPlace();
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

TEST_F(CommandLine, SetupInstallsACopyAndWritesTheUnitTheCommandAndTheDesktopFilesForIt) {
    home.write(".local/opt/Vazezi Ruvuru.app/Contents/MacOS/vazezi-ruvuru", "an earlier bundle-style install");
    auto result = run({"setup"});
    EXPECT_TRUE(result.ok) << result.out;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(contentOf(installed), contentOf(REVEDOZOVEZ_EXE));
    EXPECT_FALSE(fs::exists(home.file(".local/opt/Vazezi Ruvuru.app")));
    EXPECT_EQ(unitExecStart(), "ExecStart=\"" + installed + "\"");
    const std::string unit = contentOf(home.file(".config/systemd/user/com.revedozovez.companion.service"));
    EXPECT_NE(unit.find("\nEnvironment=REVEDOZOVEZ_SERVICE=1\n"), std::string::npos) << unit;
    EXPECT_EQ(unit.find("XPC_SERVICE_NAME"), std::string::npos) << unit;
    EXPECT_EQ(fs::read_symlink(home.file(".local/bin/vazezi-ruvuru")), installed);
    const std::string entry = contentOf(home.file(".local/share/applications/com.revedozovez.companion.desktop"));
    EXPECT_NE(entry.find("\nExec=\"" + installed + "\"\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=com.revedozovez.companion\n"), std::string::npos) << entry;
    for (const char* icon : {"scalable/apps/com.revedozovez.companion.svg",
                             "symbolic/apps/com.revedozovez.companion-symbolic.svg"})
        EXPECT_TRUE(contentOf(home.file(".local/share/icons/hicolor/") + icon).starts_with("<svg ")) << icon;
    EXPECT_EQ(contentOf(home.file("systemctl.calls")),
              "--user is-system-running\n"
              "--user daemon-reload\n"
              "--user enable com.revedozovez.companion.service\n"
              "--user restart com.revedozovez.companion.service\n");

    // Run again through the terminal command: the unit still names the installed copy, not the link.
    fs::remove(home.file(".config/systemd/user/com.revedozovez.companion.service"));
    EXPECT_TRUE(run({"setup"}, home.file(".local/bin/vazezi-ruvuru")).ok);
    EXPECT_EQ(unitExecStart(), "ExecStart=\"" + installed + "\"");
}

TEST_F(CommandLine, TheInstalledCopyStillStartsOnceTheBuildIsGone) {
    const std::string build = home.file("build/vazezi-ruvuru");
    fs::create_directories(home.file("build"));
    fs::copy_file(REVEDOZOVEZ_EXE, build);
    ASSERT_TRUE(run({"setup"}, build).ok);
    fs::remove_all(home.file("build"));

    // As the service starts it.
    Companion companion(installed);
    ASSERT_TRUE(companion.start({"HOME=" + home.path(), "PATH=/usr/bin:/bin", "QUOBEL_PORT=" + std::to_string(freePort()),
                                 "DBUS_SESSION_BUS_ADDRESS=unix:path=" + home.file("no-bus")}));
    EXPECT_TRUE(Control::ask(Control::mcpPath(paths), "status", json::object()).answer);
}

TEST_F(CommandLine, SetupWithoutAUserServiceManagerSaysSoAndHowToStartIt) {
    fakeSystemctl("exit 1", "offline");
    std::string printed;
    EXPECT_EQ(exitStatus({"setup"}, printed), 1);
    EXPECT_EQ(printed, "There is no systemd user manager here, so Vazezi Ruvuru can't run as a service: start it from "
                       "the application menu or with " + installed + ", and it runs until you quit it.\n");
    EXPECT_TRUE(fs::exists(installed));
}

TEST_F(CommandLine, SetupFailsWhenSystemctlFails) {
    fakeSystemctl("exit 1");
    std::string printed;
    EXPECT_EQ(exitStatus({"setup"}, printed), 1);
    EXPECT_EQ(printed, "Setup failed: `systemctl --user daemon-reload` did not succeed.\n");
    EXPECT_TRUE(fs::is_symlink(home.file(".local/bin/vazezi-ruvuru"))) << "the terminal command is made anyway";
}

TEST_F(CommandLine, OpenedByTheUserItInstallsItselfStartsTheServiceAndHandsOver) {
    auto shows = std::make_shared<std::atomic<int>>(0);
    // The service manager starts the resident copy when the unit is restarted.
    std::thread service([&] {
        if (waitUntil([&] { return contentOf(home.file("systemctl.calls")).find("restart") != std::string::npos; }))
            startResident([shows](const std::string& tool) {
                *shows += tool == "show";
                return Control::text("ok");
            });
    });

    auto result = run({});
    service.join();
    EXPECT_TRUE(result.ok) << result.out;
    EXPECT_EQ(*shows, 1);
    EXPECT_EQ(contentOf(installed), contentOf(REVEDOZOVEZ_EXE));
    EXPECT_EQ(unitExecStart(), "ExecStart=\"" + installed + "\"");
    EXPECT_EQ(fs::read_symlink(home.file(".local/bin/vazezi-ruvuru")), installed);
}
