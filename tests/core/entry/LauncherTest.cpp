#include "core/entry/Launcher.hpp"
#include "core/entry/Main.hpp"

#include "EntryFixture.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

std::string contentOf(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void writeFile(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << content;
}

}  // namespace

class LauncherTest : public EntryFixture {
protected:
    const std::string installed = home.file(".local/opt/Vazezi Ruvuru.app");
    const std::string downloaded = home.file("Downloads/Vazezi Ruvuru.app");

    // A bundle in Downloads, run from there.
    void runFromDownloads(const std::string& version) {
        writeFile(downloaded + "/Contents/MacOS/vazezi-ruvuru", version);
        writeFile(downloaded + "/Contents/Resources/ensure-daemon", "#!/bin/sh\n");
        fs::create_symlink("MacOS/vazezi-ruvuru", downloaded + "/Contents/current");
        executable = downloaded + "/Contents/MacOS/vazezi-ruvuru";
    }

    std::vector<std::string> installedSetupRuns() const {
        std::vector<std::string> runs;
        for (const auto& call : runner.calls())
            if (call.path == installed + "/Contents/MacOS/vazezi-ruvuru" &&
                call.arguments == std::vector<std::string>{"setup"})
                runs.push_back(call.path);
        return runs;
    }
};

TEST_F(LauncherTest, TheBundleIsTheAppTreeAroundTheExecutable) {
    EXPECT_EQ(Launcher::home(paths), installed);
    EXPECT_EQ(Launcher::bundle("/x/Vazezi Ruvuru.app/Contents/MacOS/vazezi-ruvuru"), "/x/Vazezi Ruvuru.app");
    EXPECT_EQ(Launcher::bundle("/x/build/vazezi-ruvuru"), "/x/build");
    EXPECT_EQ(Launcher::bundle("/x/Other/Contents/MacOS/vazezi-ruvuru"), "/x/Other/Contents/MacOS");
    EXPECT_EQ(Launcher::bundle("/x/Tool.app/vazezi-ruvuru"), "/x/Tool.app");
}

TEST_F(LauncherTest, OpenedByUserUnlessTheServiceStartedIt) {
    struct Case {
        std::string executable;
        std::map<std::string, std::string> environment;
        bool opened;
    };
    const std::string inBundle = "/x/Vazezi Ruvuru.app/Contents/MacOS/vazezi-ruvuru";
    for (const Case& c : std::vector<Case>{
             {"/x/build/vazezi-ruvuru", {}, false},
             {inBundle, {}, true},
             {inBundle, {{"HOME", "/h"}}, true},
             {inBundle, {{"XPC_SERVICE_NAME", "com.revedozovez.companion.service"}}, true},
             {inBundle, {{"XPC_SERVICE_NAME", "0"}}, true},
             {inBundle, {{"XPC_SERVICE_NAME", "com.revedozovez.companion"}}, false},
         }) {
        executable = c.executable;
        environment = c.environment;
        EXPECT_EQ(Launcher::openedByUser(context()), c.opened) << c.executable << " " << c.environment.size();
    }
}

TEST_F(LauncherTest, InstallsACopyAndHasItSetUpTheService) {
    writeFile(home.file(".local/opt/RevedOzovez.app/Contents/MacOS/vazezi-ruvuru"), "older name");
    runFromDownloads("new");
    runner.script(installed + "/Contents/MacOS/vazezi-ruvuru", {true, ""});
    ASSERT_TRUE(Launcher::install(context()));
    EXPECT_EQ(contentOf(installed + "/Contents/MacOS/vazezi-ruvuru"), "new");
    EXPECT_TRUE(fs::exists(installed + "/Contents/Resources/ensure-daemon"));
    EXPECT_TRUE(fs::is_symlink(installed + "/Contents/current"));
    EXPECT_FALSE(fs::exists(home.file(".local/opt/RevedOzovez.app")));
    EXPECT_EQ(installedSetupRuns().size(), 1u);
    EXPECT_TRUE(fs::exists(downloaded)) << "the opened bundle stays where it is";
    // Nothing but the installed tree is left in the install folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(home.file(".local/opt")), fs::directory_iterator()), 1);
}

TEST_F(LauncherTest, ReplacesAnEarlierInstallWhole) {
    writeFile(installed + "/Contents/MacOS/vazezi-ruvuru", "old");
    writeFile(installed + "/Contents/Resources/stale", "only in the old one");
    runFromDownloads("new");
    runner.script(installed + "/Contents/MacOS/vazezi-ruvuru", {true, ""});
    ASSERT_TRUE(Launcher::install(context()));
    EXPECT_EQ(contentOf(installed + "/Contents/MacOS/vazezi-ruvuru"), "new");
    EXPECT_FALSE(fs::exists(installed + "/Contents/Resources/stale"));
    EXPECT_EQ(std::distance(fs::directory_iterator(home.file(".local/opt")), fs::directory_iterator()), 1);
}

TEST_F(LauncherTest, AFailedCopyKeepsTheEarlierInstall) {
    writeFile(installed + "/Contents/MacOS/vazezi-ruvuru", "old");
    runFromDownloads("new");
    // A FIFO cannot be copied, so the copy fails part way.
    ASSERT_EQ(::mkfifo((downloaded + "/Contents/Resources/pipe").c_str(), 0600), 0);
    EXPECT_FALSE(Launcher::install(context()));
    EXPECT_EQ(contentOf(installed + "/Contents/MacOS/vazezi-ruvuru"), "old");
    EXPECT_TRUE(runner.calls().empty()) << "nothing was set up or stopped";
    EXPECT_EQ(std::distance(fs::directory_iterator(home.file(".local/opt")), fs::directory_iterator()), 1)
        << "the partial copy was left behind";
}

TEST_F(LauncherTest, AFailedSetupOfTheInstalledCopyFailsTheInstall) {
    runFromDownloads("new");
    runner.script(installed + "/Contents/MacOS/vazezi-ruvuru", {false, ""});
    EXPECT_FALSE(Launcher::install(context()));
    EXPECT_EQ(installedSetupRuns().size(), 1u);
}

TEST_F(LauncherTest, OpenedAgainFromTheInstallLocation) {
    writeFile(installed + "/Contents/MacOS/vazezi-ruvuru", "installed");
    executable = installed + "/Contents/MacOS/vazezi-ruvuru";

    // The resident copy answers: nothing else happens.
    resident = [](const std::string&) { return std::optional<Control::Answer>(Control::Answer{"iPhone: ...", false}); };
    EXPECT_TRUE(Launcher::install(context()));
    EXPECT_TRUE(runner.calls().empty());
    EXPECT_EQ(asked.back().tool, "status");

    // It does not: the service and the terminal command are set up from here.
    resident = [](const std::string&) { return std::optional<Control::Answer>(); };
    runner.script(systemctl, {true, ""});
    EXPECT_TRUE(Launcher::install(context()));
    EXPECT_EQ(systemctlRuns().size(), 3u);
    EXPECT_EQ(fs::read_symlink(home.file(".local/bin/vazezi-ruvuru")), executable);
    EXPECT_EQ(contentOf(installed + "/Contents/MacOS/vazezi-ruvuru"), "installed");
}

TEST_F(LauncherTest, HandsOverOnceTheResidentCopyShowsItself) {
    runFromDownloads("new");
    runner.script(installed + "/Contents/MacOS/vazezi-ruvuru", {true, ""});
    int shows = 0;
    resident = [&](const std::string& tool) {
        EXPECT_EQ(tool, "show");
        return ++shows == 3 ? std::optional<Control::Answer>(Control::Answer{"ok", false}) : std::nullopt;
    };
    EXPECT_EQ(Main::main({}, context()), 0);
    EXPECT_EQ(shows, 3);
    EXPECT_EQ(applicationRuns, 0);
    EXPECT_TRUE(alerts.empty());
}

TEST_F(LauncherTest, AResidentCopyWithoutADisplayGetsThisSessionsDisplayOnce) {
    runFromDownloads("new");
    runner.script(installed + "/Contents/MacOS/vazezi-ruvuru", {true, ""});
    runner.script(systemctl, {true, ""});
    environment["DISPLAY"] = ":1";
    int shows = 0;
    resident = [&](const std::string&) {
        ++shows;
        // Headless twice (before and just after the restart), then with windows.
        return std::optional<Control::Answer>(Control::Answer{shows < 3 ? "No display" : "ok", shows < 3});
    };
    EXPECT_EQ(Launcher::run(context()), 0);
    EXPECT_EQ(shows, 2);  // the answer after the restart ends the hand-over either way
    EXPECT_EQ(systemctlRuns(), (std::vector<std::vector<std::string>>{
                                   {"--user", "import-environment", "DISPLAY"},
                                   {"--user", "restart", "com.revedozovez.companion.service"},
                               }));
}

TEST_F(LauncherTest, WithoutAGraphicalSessionAHeadlessAnswerEndsTheHandOver) {
    runFromDownloads("new");
    runner.script(installed + "/Contents/MacOS/vazezi-ruvuru", {true, ""});
    resident = [](const std::string&) { return std::optional<Control::Answer>(Control::Answer{"No display", true}); };
    EXPECT_EQ(Launcher::run(context()), 0);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(systemctlRuns().empty());
}

TEST_F(LauncherTest, GivesUpAfterFortyUnansweredShows) {
    runFromDownloads("new");
    runner.script(installed + "/Contents/MacOS/vazezi-ruvuru", {true, ""});
    const int64_t start = clock.monotonicMs();
    EXPECT_EQ(Launcher::run(context()), 1);
    EXPECT_EQ(asked.size(), 40u);
    EXPECT_EQ(clock.monotonicMs() - start, 10'000);
    EXPECT_TRUE(alerts.empty());
}

TEST_F(LauncherTest, AFailedInstallIsAlerted) {
    runFromDownloads("new");
    runner.script(installed + "/Contents/MacOS/vazezi-ruvuru", {false, ""});
    EXPECT_EQ(Launcher::run(context()), 1);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].first, "Vazezi Ruvuru couldn't start");
    EXPECT_EQ(alerts[0].second,
              "It could not install itself in your Applications folder. Move it there and open it again.");
    EXPECT_TRUE(asked.empty());
}

TEST_F(LauncherTest, StartedByTheServiceItRunsAsTheResidentProcess) {
    executable = installed + "/Contents/MacOS/vazezi-ruvuru";
    environment["XPC_SERVICE_NAME"] = "com.revedozovez.companion";
    EXPECT_EQ(Main::main({}, context()), 7);
    EXPECT_EQ(applicationRuns, 1);
    EXPECT_TRUE(runner.calls().empty());
}
