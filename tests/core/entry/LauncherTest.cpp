#include "core/entry/Launcher.hpp"
#include "core/entry/Main.hpp"

#include "EntryFixture.hpp"
#include "ShellOutput.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

std::string contentOf(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::size_t entriesIn(const std::string& folder) {
    return std::size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

}  // namespace

// Started by the user: no service marker in the environment.
class LauncherTest : public EntryFixture {
protected:
    LauncherTest() { environment.erase("REVEDOZOVEZ_SERVICE"); }

    const std::string installed = home.file(".local/opt/vazezi-ruvuru/bin/vazezi-ruvuru");
    const std::string entry = home.file(".local/share/applications/com.revedozovez.companion.desktop");
    const std::string appIcon = home.file(".local/share/icons/hicolor/scalable/apps/com.revedozovez.companion.svg");
    const std::string symbolicIcon =
        home.file(".local/share/icons/hicolor/symbolic/apps/com.revedozovez.companion-symbolic.svg");
};

TEST_F(LauncherTest, TheInstalledTreeIsAFolderOfItsOwn) {
    EXPECT_EQ(Launcher::home(paths), home.file(".local/opt/vazezi-ruvuru"));
    EXPECT_EQ(Launcher::installedExecutable(paths), installed);
    EXPECT_EQ(Launcher::desktopEntry(paths), entry);
}

TEST_F(LauncherTest, OpenedByUserUnlessTheServiceStartedIt) {
    struct Case {
        std::map<std::string, std::string> environment;
        bool opened;
    };
    for (const Case& c : std::vector<Case>{
             {{}, true},
             {{{"HOME", "/h"}}, true},
             {{{"REVEDOZOVEZ_SERVICE", ""}}, true},
             {{{"REVEDOZOVEZ_SERVICE", "0"}}, true},
             {{{"XPC_SERVICE_NAME", "com.revedozovez.companion"}}, true},
             {{{"REVEDOZOVEZ_SERVICE", "1"}}, false},
         }) {
        environment = c.environment;
        EXPECT_EQ(Launcher::openedByUser(context()), c.opened) << c.environment.size();
    }
}

TEST_F(LauncherTest, InstallsTheCopyTheDesktopEntryAndTheIcons) {
    home.write(".local/opt/RevedOzovez.app/Contents/MacOS/vazezi-ruvuru", "older name");
    home.write(".local/opt/Vazezi Ruvuru.app/Contents/MacOS/vazezi-ruvuru", "the bundle-style install");
    home.write("build/ensure-daemon", "#!/bin/sh\n");
    fs::permissions(home.file("build/ensure-daemon"), fs::perms::owner_all);
    ASSERT_EQ(Launcher::install(context()), std::nullopt);

    EXPECT_EQ(contentOf(installed), contentOf(executable));
    struct stat info {};
    ASSERT_EQ(::stat(installed.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_EQ(contentOf(fs::path(installed).parent_path() / "ensure-daemon"), "#!/bin/sh\n");
    EXPECT_EQ(entriesIn(home.file(".local/opt")), 1u) << "the earlier locations are gone";
    EXPECT_EQ(entriesIn(fs::path(installed).parent_path()), 2u) << "a temporary was left behind";
    EXPECT_EQ(contentOf(entry),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Vazezi Ruvuru\n"
              "Comment=Follow your coding agents from your phone\n"
              "Exec=\"" + installed + "\"\n"
              "Icon=com.revedozovez.companion\n"
              "Terminal=false\n"
              "Categories=Development;\n"
              "StartupNotify=false\n"
              "StartupWMClass=Vazezi Ruvuru\n");
    EXPECT_EQ(contentOf(appIcon), "<svg>app</svg>");
    EXPECT_EQ(contentOf(symbolicIcon), "<svg>symbolic</svg>");
    EXPECT_TRUE(fs::exists(executable)) << "the copy that ran stays where it is";
    EXPECT_TRUE(runner.calls().empty());

    // Installed again from a build without an updater: the earlier one goes.
    fs::remove(home.file("build/ensure-daemon"));
    ASSERT_EQ(Launcher::install(context()), std::nullopt);
    EXPECT_EQ(entriesIn(fs::path(installed).parent_path()), 1u);
}

TEST_F(LauncherTest, AFailedCopyKeepsTheEarlierInstall) {
    home.write(".local/opt/vazezi-ruvuru/bin/vazezi-ruvuru", "old");
    home.write(".local/opt/Vazezi Ruvuru.app/Contents/MacOS/vazezi-ruvuru", "older");
    // A FIFO cannot be copied.
    executable = home.file("build/pipe");
    ASSERT_EQ(::mkfifo(executable.c_str(), 0600), 0);
    EXPECT_EQ(Launcher::install(context()), "Could not copy " + executable + " to " + installed + ".");
    EXPECT_EQ(contentOf(installed), "old");
    EXPECT_EQ(entriesIn(fs::path(installed).parent_path()), 1u) << "the partial copy was left behind";
    EXPECT_TRUE(fs::exists(home.file(".local/opt/Vazezi Ruvuru.app"))) << "nothing is removed before the copy holds";
    EXPECT_FALSE(fs::exists(entry));
}

// A launcher of the desktop (GLib's, as GNOME and Xfce use) reads the entry back: its command
// is the installed copy, one argument, whatever the home folder is called. (GLib looks for the
// program before expanding "%%", so a "%" in the path is left to the escaping's own test.)
TEST_F(LauncherTest, TheDesktopEntryStartsTheInstalledCopyWhateverItsPath) {
    const std::string python = "/usr/bin/python3";
    if (shellOutput(python + " -c 'import gi' 2>/dev/null && echo yes") != "yes\n")
        GTEST_SKIP() << "needs python3-gi to read the entry as GLib does";
    paths = Paths::fromEnvironment({{"HOME", home.file("a b $x `y` \"z\" \\w")}});
    ASSERT_EQ(Launcher::install(context()), std::nullopt);
    const std::string script = home.write("read.py",
                                          "import sys, gi\n"
                                          "gi.require_version('Gio', '2.0')\n"
                                          "from gi.repository import Gio, GLib\n"
                                          "info = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])\n"
                                          "print(GLib.shell_parse_argv(info.get_commandline())[1])\n"
                                          "print(info.get_name(), info.get_icon().to_string())\n");
    const std::string read = shellOutput(python + " '" + script + "' '" + Launcher::desktopEntry(paths) + "'");
    const std::string expected = Launcher::installedExecutable(paths);
    std::string quoted;  // as Python prints a list of one text
    for (char c : expected) quoted += c == '\\' ? std::string("\\\\") : c == '\'' ? std::string("\\'") : std::string(1, c);
    EXPECT_EQ(read, "['" + quoted + "']\nVazezi Ruvuru com.revedozovez.companion\n");
}

TEST_F(LauncherTest, OpenedAgainFromTheInstalledCopyItStartsTheService) {
    home.write(".local/opt/vazezi-ruvuru/bin/vazezi-ruvuru", "installed");
    executable = installed;
    runner.script(systemctl, managerRuns);
    resident = [&](const std::string&) {
        // The service answers once it was restarted.
        const auto runs = systemctlRuns();
        const bool restarted = !runs.empty() && runs.back()[1] == "restart";
        return restarted ? std::optional<Control::Answer>(Control::Answer{"ok", false}) : std::nullopt;
    };
    EXPECT_EQ(Main::main({}, context()), 0);
    EXPECT_EQ(contentOf(installed), "installed");
    EXPECT_EQ(fs::read_symlink(home.file(".local/bin/vazezi-ruvuru")), installed);
    EXPECT_EQ(systemctlRuns(), (std::vector<std::vector<std::string>>{
                                   {"--user", "is-system-running"},
                                   {"--user", "daemon-reload"},
                                   {"--user", "enable", "com.revedozovez.companion.service"},
                                   {"--user", "restart", "com.revedozovez.companion.service"},
                               }));
    EXPECT_EQ(applicationRuns, 0);
}

TEST_F(LauncherTest, HandsOverOnceTheResidentCopyShowsItself) {
    runner.script(systemctl, managerRuns);
    int shows = 0;
    resident = [&](const std::string& tool) {
        EXPECT_EQ(tool, "show");
        // Nothing runs at first; the service answers its second "show".
        return ++shows == 3 ? std::optional<Control::Answer>(Control::Answer{"ok", false}) : std::nullopt;
    };
    EXPECT_EQ(Main::main({}, context()), 0);
    EXPECT_EQ(shows, 3);
    EXPECT_EQ(contentOf(installed), contentOf(executable));
    EXPECT_EQ(applicationRuns, 0);
    EXPECT_TRUE(alerts.empty());
}

TEST_F(LauncherTest, WithoutAServiceManagerItInstallsThenRunsAsTheResidentProcess) {
    runner.script(systemctl, {false, "offline\n"});
    EXPECT_EQ(Main::main({}, context()), 7);
    EXPECT_EQ(applicationRuns, 1);
    EXPECT_EQ(contentOf(installed), contentOf(executable));
    EXPECT_TRUE(fs::exists(entry));
    EXPECT_EQ(systemctlRuns().size(), 1u);
    EXPECT_TRUE(alerts.empty());
}

TEST_F(LauncherTest, AResidentCopyWithoutADisplayGetsThisSessionsDisplayOnce) {
    runner.script(systemctl, managerRuns);
    environment["DISPLAY"] = ":1";
    int shows = 0;
    resident = [&](const std::string&) {
        ++shows;
        // Headless twice (before and just after the restart), then with windows.
        return std::optional<Control::Answer>(Control::Answer{shows < 3 ? "No display" : "ok", shows < 3});
    };
    EXPECT_EQ(Launcher::handOver(context(), "Vazezi Ruvuru is running", context().ask("show", {})), 0);
    EXPECT_EQ(shows, 2);  // the answer after the restart ends the hand-over either way
    EXPECT_EQ(systemctlRuns(), (std::vector<std::vector<std::string>>{
                                   {"--user", "import-environment", "DISPLAY"},
                                   {"--user", "restart", "com.revedozovez.companion.service"},
                               }));
    EXPECT_EQ(out.str(), "Vazezi Ruvuru is running; there is no display to show its window on.\n");
}

TEST_F(LauncherTest, WithoutAGraphicalSessionAHeadlessAnswerEndsTheHandOver) {
    resident = [](const std::string&) { return std::optional<Control::Answer>(Control::Answer{"No display", true}); };
    EXPECT_EQ(Launcher::handOver(context(), "Vazezi Ruvuru is running", context().ask("show", {})), 0);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(systemctlRuns().empty());
}

TEST_F(LauncherTest, GivesUpAfterFortyUnansweredShows) {
    runner.script(systemctl, managerRuns);
    const int64_t start = clock.monotonicMs();
    EXPECT_EQ(Launcher::run(context()), 1);
    EXPECT_EQ(asked.size(), 40u);
    EXPECT_EQ(clock.monotonicMs() - start, 10'000);
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(out.str(), "Vazezi Ruvuru did not answer: no process holds " +
                             home.file(".local/share/RevedOzovez/resident.lock") + ", so it is not running; see " +
                             paths.logFile() + "\n");
}

TEST_F(LauncherTest, AFailedInstallIsAlertedWithWhatFailed) {
    runner.script(systemctl, {false, "running\n"});
    EXPECT_EQ(Launcher::run(context()), 1);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].first, "Vazezi Ruvuru couldn't start");
    EXPECT_EQ(alerts[0].second, "It could not install itself in " + home.file(".local/opt/vazezi-ruvuru") +
                                    ". Setup failed: `systemctl --user daemon-reload` did not succeed.");
    EXPECT_TRUE(asked.empty());
}

TEST_F(LauncherTest, StartedByTheServiceItRunsAsTheResidentProcess) {
    executable = installed;
    environment["REVEDOZOVEZ_SERVICE"] = "1";
    EXPECT_EQ(Main::main({}, context()), 7);
    EXPECT_EQ(applicationRuns, 1);
    EXPECT_TRUE(runner.calls().empty());
}
