#include "platform/files/JsonDefaults.hpp"

#include "platform/files/AtomicFile.hpp"
#include "platform/files/Paths.hpp"

#include "FakeLog.hpp"
#include "TempDir.hpp"
#include "FileText.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

using nlohmann::json;

namespace {

class JsonDefaultsTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string file = Paths::fromEnvironment({{"HOME", dir.path()}}).defaultsFile();
    FakeLog log;
};

}  // namespace

TEST_F(JsonDefaultsTest, ValuesSurviveInTheFile) {
    {
        JsonDefaults defaults(file, log);
        EXPECT_EQ(defaults.get("health.share"), std::nullopt);
        ASSERT_TRUE(defaults.set("health.share", true));
        ASSERT_TRUE(defaults.set("excludedApps", json::array({"com.example.one", "two"})));
        ASSERT_TRUE(defaults.set("onboarding.done", 1));
        ASSERT_TRUE(defaults.set("onboarding.done", "replaced"));
        EXPECT_TRUE(defaults.remove("health.share"));
        EXPECT_TRUE(defaults.remove("never.set"));
    }
    JsonDefaults reopened(file, log);
    EXPECT_EQ(reopened.get("health.share"), std::nullopt);
    EXPECT_EQ(reopened.get("excludedApps"), json::array({"com.example.one", "two"}));
    EXPECT_EQ(reopened.get("onboarding.done"), json("replaced"));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(JsonDefaultsTest, SeesWhatAnotherWriterChanged) {
    JsonDefaults one(file, log), other(file, log);
    ASSERT_TRUE(one.set("permission.asked.ax", true));
    EXPECT_EQ(other.get("permission.asked.ax"), json(true));
    ASSERT_TRUE(other.set("permission.asked.screen", true));
    EXPECT_EQ(one.get("permission.asked.screen"), json(true));
    EXPECT_EQ(one.get("permission.asked.ax"), json(true));
}

TEST_F(JsonDefaultsTest, TextThatIsNotUtf8IsStoredReplaced) {
    JsonDefaults defaults(file, log);
    ASSERT_TRUE(defaults.set("excludedApps", json::array({"bad \xFF name"})));
    EXPECT_EQ(JsonDefaults(file, log).get("excludedApps"), json::array({"bad \xEF\xBF\xBD name"}));
}

TEST_F(JsonDefaultsTest, ADamagedFileReadsAsEmptyAndIsKeptAsideOnTheNextChange) {
    // Past the cap, or nested deeper than any setting, it is not held in memory as a value.
    const std::string overTheCap = "{\"a\": \"" + std::string(JsonDefaults::maxBytes, 'a') + "\"}";
    const std::string nested(JsonDefaults::maxBytes, '[');
    for (const std::string& damaged : {std::string("{\"health.share\": tru"), std::string("[1, 2]"),
                                      std::string(""), std::string("\xFF\xFE"), overTheCap, nested}) {
        SCOPED_TRACE(damaged.substr(0, 20));
        log.clear();
        ASSERT_TRUE(Paths::ensureDirectory(file.substr(0, file.rfind('/')), 0700));
        ASSERT_TRUE(writeFileAtomically(file, damaged, 0600));
        JsonDefaults defaults(file, log);
        EXPECT_EQ(defaults.get("health.share"), std::nullopt);
        EXPECT_EQ(defaults.get("excludedApps"), std::nullopt);
        ASSERT_EQ(log.lines().size(), damaged == overTheCap ? 2u : 1u);
        EXPECT_TRUE(log.contains("damaged"));

        ASSERT_TRUE(defaults.set("health.share", false));
        EXPECT_EQ(JsonDefaults(file, log).get("health.share"), json(false));
        EXPECT_EQ(fileText(file + ".damaged"), damaged);
    }
}

// Put in its place by mistake, a FIFO or a device would stop every reader of a setting for good.
TEST_F(JsonDefaultsTest, AFileThatIsNoRegularFileReadsAsEmptyAtOnceAndIsKeptAsideOnTheNextChange) {
    ASSERT_TRUE(Paths::ensureDirectory(file.substr(0, file.rfind('/')), 0700));
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo);
        std::filesystem::remove(file + ".damaged");
        if (fifo) {
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        } else {
            std::filesystem::create_symlink("/dev/zero", file);
        }
        log.clear();
        JsonDefaults defaults(file, log);
        EXPECT_EQ(defaults.get("health.share"), std::nullopt);
        EXPECT_TRUE(log.contains(file + " is not a regular file"));
        ASSERT_TRUE(defaults.set("health.share", true));
        EXPECT_EQ(JsonDefaults(file, log).get("health.share"), json(true));
        EXPECT_EQ(std::filesystem::symlink_status(file + ".damaged").type(),
                  fifo ? std::filesystem::file_type::fifo : std::filesystem::file_type::symlink);
        std::filesystem::remove(file);
    }
}
