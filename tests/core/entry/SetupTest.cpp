#include "core/entry/Setup.hpp"

#include "EntryFixture.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace {

std::string contentOf(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::string linkTarget(const std::string& path) {
    std::error_code error;
    return fs::read_symlink(path, error).string();
}

}  // namespace

class SetupTest : public EntryFixture {};

TEST_F(SetupTest, WritesTheUnitForTheInstalledCopyThenReloadsEnablesAndRestartsIt) {
    runner.script(systemctl, {true, ""});
    ASSERT_EQ(Setup::launchd(context()), std::nullopt);

    const std::string unitFile = home.file(".config/systemd/user/com.revedozovez.companion.service");
    EXPECT_EQ(Setup::unitFile(paths), unitFile);
    EXPECT_EQ(contentOf(unitFile),
              "[Unit]\n"
              "Description=Vazezi Ruvuru\n"
              "\n"
              "[Service]\n"
              "ExecStart=\"" + home.path() + "/.local/opt/vazezi-ruvuru/bin/vazezi-ruvuru\"\n"
              "Environment=REVEDOZOVEZ_SERVICE=1\n"
              "Restart=on-failure\n"
              "RestartSec=5\n"
              "\n"
              "[Install]\n"
              "WantedBy=default.target\n");
    struct stat info {};
    ASSERT_EQ(::stat(unitFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_EQ(systemctlRuns(), (std::vector<std::vector<std::string>>{
                                   {"--user", "daemon-reload"},
                                   {"--user", "enable", "com.revedozovez.companion.service"},
                                   {"--user", "restart", "com.revedozovez.companion.service"},
                               }));
}

TEST_F(SetupTest, FromAGraphicalSessionTheDisplayGoesToTheUserManager) {
    struct Case {
        std::map<std::string, std::string> session;
        std::vector<std::string> imported;  // empty: no import
    };
    const Case cases[] = {
        {{}, {}},
        {{{"XAUTHORITY", "/run/user/1000/xauth"}}, {}},
        {{{"DISPLAY", ":0"}, {"XAUTHORITY", "/run/user/1000/xauth"}}, {"DISPLAY", "XAUTHORITY"}},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ""}}, {"WAYLAND_DISPLAY"}},
    };
    runner.script(systemctl, {true, ""});
    for (const Case& c : cases) {
        const auto before = systemctlRuns().size();
        environment = {{"HOME", home.path()}};
        environment.insert(c.session.begin(), c.session.end());
        ASSERT_EQ(Setup::launchd(context()), std::nullopt);
        std::vector<std::vector<std::string>> expected{{"--user", "daemon-reload"}};
        if (!c.imported.empty()) {
            expected.push_back({"--user", "import-environment"});
            expected.back().insert(expected.back().end(), c.imported.begin(), c.imported.end());
        }
        expected.push_back({"--user", "enable", "com.revedozovez.companion.service"});
        expected.push_back({"--user", "restart", "com.revedozovez.companion.service"});
        const auto runs = systemctlRuns();
        EXPECT_EQ(std::vector(runs.begin() + long(before), runs.end()), expected);
    }
}

// The parameter is the systemctl step that fails: reload, enable, restart.
class SetupFailureTest : public EntryFixture, public ::testing::WithParamInterface<int> {};

TEST_P(SetupFailureTest, NamesTheStepSystemdDidNotTake) {
    const char* steps[] = {"daemon-reload", "enable com.revedozovez.companion.service",
                           "restart com.revedozovez.companion.service"};
    for (int step = 0; step < 3; ++step) runner.script(systemctl, {step != GetParam(), ""});
    EXPECT_EQ(Setup::launchd(context()),
              "Setup failed: `systemctl --user " + std::string(steps[GetParam()]) + "` did not succeed.");
    EXPECT_EQ(runner.calls().size(), size_t(GetParam() + 1));
}

INSTANTIATE_TEST_SUITE_P(EachStep, SetupFailureTest, ::testing::Values(0, 1, 2));

TEST_F(SetupTest, AUnitThatCannotBeWrittenRunsNothing) {
    fs::create_directories(home.file(".config/systemd"));
    std::ofstream(home.file(".config/systemd/user")) << "a file where the folder goes";
    EXPECT_EQ(Setup::launchd(context()),
              "Setup failed: could not write " + home.file(".config/systemd/user/com.revedozovez.companion.service") + ".");
    EXPECT_TRUE(runner.calls().empty());
}

TEST_F(SetupTest, AHomeAUnitCannotHoldIsNamed) {
    paths = Paths::fromEnvironment({{"HOME", home.file("it's")}});
    EXPECT_EQ(Setup::launchd(context()), "Setup failed: the path " + home.file("it's") +
                                             "/.local/opt/vazezi-ruvuru/bin/vazezi-ruvuru cannot stand in a service "
                                             "unit (it holds a quote, a backslash or a control character).");
    EXPECT_TRUE(runner.calls().empty());
}

TEST_F(SetupTest, TheUserManagerRunsInEveryStateButOfflineAndUnknown) {
    const std::pair<std::string, bool> states[] = {
        {"running\n", true},  {"degraded\n", true}, {"starting\n", true}, {"initializing\n", true},
        {"maintenance\n", true}, {"stopping\n", true}, {"offline\n", false}, {"unknown\n", false},
        {"", false},  // systemctl missing, or it could not reach any bus
    };
    // Scripted answers come in order.
    for (const auto& [state, runs] : states) runner.script(systemctl, {state == "running\n", state});
    for (const auto& [state, runs] : states) EXPECT_EQ(Setup::serviceManager(context()), runs) << state;
    EXPECT_EQ(runner.calls().back().arguments, (std::vector<std::string>{"--user", "is-system-running"}));
}

TEST_F(SetupTest, SetupInstallsLinksAndStartsTheService) {
    runner.script(systemctl, managerRuns);
    EXPECT_EQ(Setup::run(context()), 0);
    EXPECT_EQ(out.str(), "");
    const std::string installed = home.file(".local/opt/vazezi-ruvuru/bin/vazezi-ruvuru");
    EXPECT_EQ(contentOf(installed), contentOf(executable));
    EXPECT_EQ(linkTarget(home.file(".local/bin/vazezi-ruvuru")), installed);
    EXPECT_TRUE(fs::exists(home.file(".local/share/applications/com.revedozovez.companion.desktop")));
    EXPECT_EQ(systemctlRuns(), (std::vector<std::vector<std::string>>{
                                   {"--user", "is-system-running"},
                                   {"--user", "daemon-reload"},
                                   {"--user", "enable", "com.revedozovez.companion.service"},
                                   {"--user", "restart", "com.revedozovez.companion.service"},
                               }));
}

TEST_F(SetupTest, WithoutAUserManagerSetupInstallsAndSaysHowToStartIt) {
    runner.script(systemctl, {false, "offline\n"});
    EXPECT_EQ(Setup::run(context()), 1);
    const std::string installed = home.file(".local/opt/vazezi-ruvuru/bin/vazezi-ruvuru");
    EXPECT_EQ(out.str(),
              "There is no systemd user manager here, so Vazezi Ruvuru can't run as a service: start it from the "
              "application menu or with " + installed + ", and it runs until you quit it.\n");
    EXPECT_EQ(contentOf(installed), contentOf(executable));
    EXPECT_EQ(linkTarget(home.file(".local/bin/vazezi-ruvuru")), installed);
    EXPECT_EQ(systemctlRuns().size(), 1u) << "nothing was asked of a manager that is not there";
    EXPECT_FALSE(fs::exists(Setup::unitFile(paths)));
}

TEST_F(SetupTest, EveryFailureOfSetupIsNamed) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string printed;
    };
    const std::string installed = home.file(".local/opt/vazezi-ruvuru/bin/vazezi-ruvuru");
    const Case cases[] = {
        {"the copy", [&] { executable = home.file("build/missing"); },
         "Could not copy " + home.file("build/missing") + " to " + installed + ".\n"},
        {"the desktop entry",
         [&] { home.write(".local/share/applications/com.revedozovez.companion.desktop/in-the-way", ""); },
         "Could not write " + home.file(".local/share/applications/com.revedozovez.companion.desktop") + ".\n"},
        {"a systemctl step", [&] { runner.script(systemctl, {false, "running\n"}); },
         "Setup failed: `systemctl --user daemon-reload` did not succeed.\n"},
    };
    for (const Case& c : cases) {
        out.str("");
        c.arrange();
        EXPECT_EQ(Setup::run(context()), 1) << c.name;
        EXPECT_EQ(out.str(), c.printed) << c.name;
        fs::remove_all(home.file(".local/share/applications"));
        executable = home.file("build/vazezi-ruvuru");
    }
}

TEST_F(SetupTest, UnitPathsAreEscapedOrRefused) {
    auto unit = Setup::unitText("/home/a b/50%/v$x/vazezi-ruvuru");
    ASSERT_TRUE(unit);
    EXPECT_NE(unit->find("ExecStart=\"/home/a b/50%%/v$x/vazezi-ruvuru\"\n"), std::string::npos);
    for (const char* refused : {"relative/vazezi-ruvuru", "/a\nExecStartPre=/bin/evil", "/a\"b", "/a\\b", "/a'b", "/a "})
        EXPECT_FALSE(Setup::unitText(refused)) << refused;
}

TEST_F(SetupTest, SystemdAcceptsTheUnit) {
    const std::string analyze = "/usr/bin/systemd-analyze";
    if (::access(analyze.c_str(), X_OK) != 0) GTEST_SKIP() << "systemd-analyze is not installed";
    const std::string program = home.file("odd 50% $x/vazezi-ruvuru");
    fs::create_directories(fs::path(program).parent_path());
    fs::copy_file("/bin/true", program);
    auto unit = Setup::unitText(program);
    ASSERT_TRUE(unit);
    const std::string file = home.file("check.service");
    std::ofstream(file) << *unit;
    const std::string log = home.file("verify.out");
    const std::string command = analyze + " verify '" + file + "' > '" + log + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << contentOf(log);
    EXPECT_EQ(contentOf(log), "");
}

TEST_F(SetupTest, TerminalCommandLinksTheInstalledCopy) {
    const std::string link = home.file(".local/bin/vazezi-ruvuru");
    const std::string installed = home.file(".local/opt/vazezi-ruvuru/bin/vazezi-ruvuru");
    EXPECT_EQ(Setup::commandPath(paths), link);
    EXPECT_EQ(Setup::terminalCommand(context()), std::nullopt);
    EXPECT_EQ(linkTarget(link), installed);

    // A link to anything else, dangling or not, is replaced.
    for (const std::string& earlier : {home.file("gone/vazezi-ruvuru"), executable}) {
        fs::remove(link);
        fs::create_symlink(earlier, link);
        EXPECT_EQ(Setup::terminalCommand(context()), std::nullopt);
        EXPECT_EQ(linkTarget(link), installed);
    }
    EXPECT_EQ(fs::directory_iterator(home.file(".local/bin"))->path(), link) << "a temporary link was left behind";
}

TEST_F(SetupTest, TerminalCommandNeverReplacesTheUsersOwnFile) {
    const std::string link = home.file(".local/bin/vazezi-ruvuru");
    const std::string leftAlone = "The terminal command was not linked: " + link + " is not a link, so it was left as it is.";
    fs::create_directories(home.file(".local/bin"));
    std::ofstream(link) << "#!/bin/sh\necho mine\n";
    EXPECT_EQ(Setup::terminalCommand(context()), leftAlone);
    EXPECT_EQ(contentOf(link), "#!/bin/sh\necho mine\n");

    fs::remove(link);
    fs::create_directory(link);
    EXPECT_EQ(Setup::terminalCommand(context()), leftAlone);
    EXPECT_TRUE(fs::is_directory(link));
}

TEST_F(SetupTest, FindProgramTakesTheFirstExecutableOnTheSearchPath) {
    fs::create_directories(home.file("first"));
    fs::create_directories(home.file("second"));
    std::ofstream(home.file("first/tool")) << "not executable";
    std::ofstream(home.file("second/tool")) << "#!/bin/sh\n";
    fs::permissions(home.file("second/tool"), fs::perms::owner_all);
    fs::create_directories(home.file("third/tool"));  // a folder is no program
    EXPECT_EQ(Setup::findProgram("tool", "relative:" + (home.file("third")) + ":" + (home.file("first")) + "::" +
                                             (home.file("second"))),
              home.file("second/tool"));
    EXPECT_FALSE(Setup::findProgram("tool", home.file("first")));
    EXPECT_FALSE(Setup::findProgram("tool", ""));
}
