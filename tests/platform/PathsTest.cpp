#include "platform/files/Paths.hpp"

#include "FileMode.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

TEST(Paths, FollowsTheXdgVariablesUnderHome) {
    TempDir dir;
    const std::string home = dir.file("home");
    struct Case {
        std::string name;
        Paths::Environment environment;
        std::string support, defaults, log, units, claude;
        std::optional<std::string> runtime;
    };
    const std::vector<Case> cases = {
        {"defaults under HOME", {{"HOME", home}},
         home + "/.local/share/RevedOzovez", home + "/.config/RevedOzovez/defaults.json",
         home + "/.local/state/RevedOzovez/RevedOzovez.log", home + "/.config/systemd/user",
         home + "/.config/Claude", std::nullopt},
        {"trailing slashes dropped", {{"HOME", home + "/"}, {"XDG_CONFIG_HOME", dir.file("config//")}},
         home + "/.local/share/RevedOzovez", dir.file("config/RevedOzovez/defaults.json"),
         home + "/.local/state/RevedOzovez/RevedOzovez.log", dir.file("config/systemd/user"),
         dir.file("config/Claude"), std::nullopt},
        {"absolute XDG variables",
         {{"HOME", home}, {"XDG_DATA_HOME", dir.file("data")}, {"XDG_CONFIG_HOME", dir.file("config")},
          {"XDG_STATE_HOME", dir.file("state")}, {"XDG_RUNTIME_DIR", dir.file("run")}},
         dir.file("data/RevedOzovez"), dir.file("config/RevedOzovez/defaults.json"),
         dir.file("state/RevedOzovez/RevedOzovez.log"), dir.file("config/systemd/user"), dir.file("config/Claude"),
         dir.file("run")},
        {"relative or empty XDG variables ignored",
         {{"HOME", home}, {"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", ""}, {"XDG_STATE_HOME", "./s"},
          {"XDG_RUNTIME_DIR", "run"}},
         home + "/.local/share/RevedOzovez", home + "/.config/RevedOzovez/defaults.json",
         home + "/.local/state/RevedOzovez/RevedOzovez.log", home + "/.config/systemd/user",
         home + "/.config/Claude", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Paths paths = Paths::fromEnvironment(c.environment);
        EXPECT_EQ(paths.home(), home);
        EXPECT_EQ(paths.supportDir(), c.support);
        EXPECT_EQ(paths.defaultsFile(), c.defaults);
        EXPECT_EQ(paths.logFile(), c.log);
        EXPECT_EQ(paths.userUnitDir(), c.units);
        EXPECT_EQ(paths.claudeDesktopDir(), c.claude);
        EXPECT_EQ(paths.runtimeDir(), c.runtime);
        EXPECT_EQ(paths.installRoot(), home + "/.local/opt");
        EXPECT_EQ(paths.binDir(), home + "/.local/bin");
        // Desktop entries and icons live beside the support folder, in the data home.
        const std::string dataHome = c.support.substr(0, c.support.rfind('/'));
        EXPECT_EQ(paths.applicationsDir(), dataHome + "/applications");
        EXPECT_EQ(paths.hicolorDir(), dataHome + "/icons/hicolor");
    }
}

TEST(Paths, SupportDirExistsPrivateAfterEachRead) {
    TempDir dir;
    const Paths paths = Paths::fromEnvironment({{"HOME", dir.path()}});
    const std::string support = paths.supportDir();
    EXPECT_TRUE(std::filesystem::is_directory(support));
    EXPECT_EQ(modeOf(support), 0700u);
    EXPECT_EQ(modeOf(dir.file(".local/share")), 0700u);

    ASSERT_EQ(::chmod(support.c_str(), 0755), 0);
    EXPECT_EQ(paths.supportDir(), support);
    EXPECT_EQ(modeOf(support), 0700u);
}

TEST(Paths, SupportDirIsStillNamedWhenItCannotBeMade) {
    TempDir dir;
    dir.write("file", "in the way");
    const Paths paths = Paths::fromEnvironment({{"HOME", dir.path()}, {"XDG_DATA_HOME", dir.file("file")}});
    EXPECT_EQ(paths.supportDir(), dir.file("file/RevedOzovez"));
    EXPECT_FALSE(Paths::ensureDirectory(dir.file("file"), 0700));
}
