#include "core/entry/Setup.hpp"

#include "EntryFixture.hpp"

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

std::string linkTarget(const std::string& path) {
    std::error_code error;
    return fs::read_symlink(path, error).string();
}

}  // namespace

class SetupTest : public EntryFixture {};

TEST_F(SetupTest, WritesTheUnitThenReloadsEnablesAndRestartsIt) {
    executable = home.file("opt/Vazezi Ruvuru.app/Contents/MacOS/vazezi-ruvuru");
    runner.script(systemctl, {true, ""});
    ASSERT_TRUE(Setup::launchd(context()));

    const std::string unitFile = home.file(".config/systemd/user/com.revedozovez.companion.service");
    EXPECT_EQ(Setup::unitFile(paths), unitFile);
    EXPECT_EQ(contentOf(unitFile),
              "[Unit]\n"
              "Description=Vazezi Ruvuru\n"
              "\n"
              "[Service]\n"
              "ExecStart=\"" + executable + "\"\n"
              "Environment=XPC_SERVICE_NAME=com.revedozovez.companion\n"
              "Restart=on-failure\n"
              "RestartSec=5\n"
              "StandardError=append:" + home.path() + "/.local/state/RevedOzovez/RevedOzovez.log\n"
              "\n"
              "[Install]\n"
              "WantedBy=default.target\n");
    struct stat info {};
    ASSERT_EQ(::stat(unitFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    // The log's folder exists, since systemd opens the file but makes no folders.
    EXPECT_TRUE(fs::is_directory(home.file(".local/state/RevedOzovez")));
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
        ASSERT_TRUE(Setup::launchd(context()));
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

TEST_P(SetupFailureTest, FailsWhenSystemdDoesNotTakeIt) {
    for (int step = 0; step < 3; ++step) runner.script(systemctl, {step != GetParam(), ""});
    EXPECT_FALSE(Setup::launchd(context()));
    EXPECT_EQ(runner.calls().size(), size_t(GetParam() + 1));
}

INSTANTIATE_TEST_SUITE_P(EachStep, SetupFailureTest, ::testing::Values(0, 1, 2));

TEST_F(SetupTest, AUnitThatCannotBeWrittenRunsNothing) {
    fs::create_directories(home.file(".config/systemd"));
    std::ofstream(home.file(".config/systemd/user")) << "a file where the folder goes";
    EXPECT_FALSE(Setup::launchd(context()));
    EXPECT_TRUE(runner.calls().empty());
}

TEST_F(SetupTest, UnitPathsAreEscapedOrRefused) {
    auto unit = Setup::unitText("/home/a b/50%/v$x/vazezi-ruvuru", "/home/a b/log %h.log");
    ASSERT_TRUE(unit);
    EXPECT_NE(unit->find("ExecStart=\"/home/a b/50%%/v$x/vazezi-ruvuru\"\n"), std::string::npos);
    EXPECT_NE(unit->find("StandardError=append:/home/a b/log %%h.log\n"), std::string::npos);
    for (const char* refused : {"relative/vazezi-ruvuru", "/a\nExecStartPre=/bin/evil", "/a\"b", "/a\\b", "/a'b", "/a "})
        EXPECT_FALSE(Setup::unitText(refused, "/log")) << refused;
    EXPECT_FALSE(Setup::unitText("/exe", "/log\n[Service]"));
}

TEST_F(SetupTest, SystemdAcceptsTheUnit) {
    const std::string analyze = "/usr/bin/systemd-analyze";
    if (::access(analyze.c_str(), X_OK) != 0) GTEST_SKIP() << "systemd-analyze is not installed";
    const std::string program = home.file("odd 50% $x/vazezi-ruvuru");
    fs::create_directories(fs::path(program).parent_path());
    fs::copy_file("/bin/true", program);
    auto unit = Setup::unitText(program, home.file("state dir/RevedOzovez.log"));
    ASSERT_TRUE(unit);
    const std::string file = home.file("check.service");
    std::ofstream(file) << *unit;
    const std::string log = home.file("verify.out");
    const std::string command = analyze + " verify '" + file + "' > '" + log + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << contentOf(log);
    EXPECT_EQ(contentOf(log), "");
}

TEST_F(SetupTest, TerminalCommandLinksTheRunningExecutable) {
    const std::string link = home.file(".local/bin/vazezi-ruvuru");
    EXPECT_EQ(Setup::commandPath(paths), link);
    Setup::terminalCommand(context());
    EXPECT_EQ(linkTarget(link), executable);

    // A link to anything else, dangling or not, is replaced.
    for (const std::string& earlier : {home.file("gone/vazezi-ruvuru"), std::string("/bin/true")}) {
        fs::remove(link);
        fs::create_symlink(earlier, link);
        Setup::terminalCommand(context());
        EXPECT_EQ(linkTarget(link), executable);
    }
    EXPECT_EQ(fs::directory_iterator(home.file(".local/bin"))->path(), link) << "a temporary link was left behind";
}

TEST_F(SetupTest, TerminalCommandNeverReplacesTheUsersOwnFile) {
    const std::string link = home.file(".local/bin/vazezi-ruvuru");
    fs::create_directories(home.file(".local/bin"));
    std::ofstream(link) << "#!/bin/sh\necho mine\n";
    Setup::terminalCommand(context());
    EXPECT_EQ(contentOf(link), "#!/bin/sh\necho mine\n");

    fs::remove(link);
    fs::create_directory(link);
    Setup::terminalCommand(context());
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
