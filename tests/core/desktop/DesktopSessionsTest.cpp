#include "core/desktop/DesktopSessions.hpp"

#include "FakeClock.hpp"
#include "FakeLog.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include <sys/stat.h>

namespace {

using nlohmann::json;
using Links = DesktopSessions::Links;
namespace fs = std::filesystem;

class DesktopLinks : public ::testing::Test {
protected:
    // One desktop session's metadata file, two levels below a session folder.
    void metadata(const std::string& where, const json& object,
                  const std::string& folder = "claude-code-sessions") {
        root_.write(folder + "/" + where + "/local_" + std::to_string(++files_) + ".json", object.dump());
    }
    // A transcript of an agent folder, with its modification time in seconds from now.
    void transcript(const std::string& where, const std::string& agent, const std::string& name, int ageSeconds) {
        const auto path = root_.write("local-agent-mode-sessions/" + where + "/agent/" + agent +
                                          "/.claude/projects/session/" + name,
                                      "{}\n");
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
    }
    Links scan() { return DesktopSessions::loadAll(root_.path(), log_); }

    TempDir root_;
    FakeLog log_;
    int files_ = 0;
};

TEST_F(DesktopLinks, ChildMapsToItsParentsCliIdByIdAndByTitle) {
    metadata("u/a", {{"sessionId", "d-parent"}, {"cliSessionId", "cli-parent"}, {"title", "Main"}});
    metadata("u/b", {{"sessionId", "d-child"}, {"cliSessionId", "cli-child"}, {"title", "Fix the build"},
                     {"spawnedFrom", {{"sessionId", "d-parent"}}}});
    // A parent desktop session that has no CLI id anywhere: the child is dropped.
    metadata("u/c", {{"sessionId", "d-orphan"}, {"cliSessionId", "cli-orphan"}, {"title", "Lost"},
                     {"spawnedFrom", {{"sessionId", "d-unknown"}}}});
    EXPECT_EQ(scan(), (Links{{{"cli-child", "cli-parent"}}, {{"Fix the build", "cli-parent"}}}));
}

TEST_F(DesktopLinks, ParentIdFallsThroughSpawnedFromDispatchAndParentSessionId) {
    struct Case {
        const char* name;
        json links;
        std::optional<std::string> parent;
    };
    const Case cases[] = {
        {"spawnedFrom wins", {{"spawnedFrom", {{"sessionId", "d1"}}}, {"dispatchParentId", "d2"}}, "cli-1"},
        {"spawnedFrom not an object", {{"spawnedFrom", "d1"}, {"dispatchParentId", "d2"}}, "cli-2"},
        {"spawnedFrom id not text", {{"spawnedFrom", {{"sessionId", 7}}}, {"parentSessionId", "d3"}}, "cli-3"},
        {"dispatch before parentSessionId", {{"dispatchParentId", "d2"}, {"parentSessionId", "d3"}}, "cli-2"},
        {"parentSessionId alone", {{"parentSessionId", "d3"}}, "cli-3"},
        {"no link", json::object(), std::nullopt},
    };
    for (const auto& c : cases) {
        TempDir root;
        for (int i = 1; i <= 3; ++i)
            root.write("claude-code-sessions/u/p/local_" + std::to_string(i) + ".json",
                       json{{"sessionId", "d" + std::to_string(i)}, {"cliSessionId", "cli-" + std::to_string(i)}}.dump());
        json child = c.links;
        child["sessionId"] = "dc";
        child["cliSessionId"] = "cli-child";
        root.write("claude-code-sessions/u/c/local_child.json", child.dump());
        auto parents = DesktopSessions::loadAll(root.path(), log_).parents;
        auto found = parents.find("cli-child");
        EXPECT_EQ(found == parents.end() ? std::nullopt : std::optional(found->second), c.parent) << c.name;
    }
}

TEST_F(DesktopLinks, FilesWithoutBothIdsOrNotObjectsContributeNothing) {
    metadata("u/a", {{"sessionId", "d-parent"}, {"cliSessionId", "cli-parent"}});
    metadata("u/b", {{"sessionId", "d-child"}, {"title", "T"}, {"spawnedFrom", {{"sessionId", "d-parent"}}}});
    metadata("u/c", {{"sessionId", 5}, {"cliSessionId", "cli-c"}, {"parentSessionId", "d-parent"}});
    root_.write("claude-code-sessions/u/d/local_broken.json", "{not json");
    root_.write("claude-code-sessions/u/d/local_list.json", "[1]");
    // Names that do not match "local_*.json" are not read.
    root_.write("claude-code-sessions/u/d/other.json",
                json{{"sessionId", "x"}, {"cliSessionId", "cli-x"}, {"parentSessionId", "d-parent"}}.dump());
    root_.write("claude-code-sessions/u/d/local_x.json.bak",
                json{{"sessionId", "y"}, {"cliSessionId", "cli-y"}, {"parentSessionId", "d-parent"}}.dump());
    EXPECT_EQ(scan(), Links{});
}

// A FIFO would never answer a read, and a huge file would fill memory: each is passed over with a
// log line, and the rest still counts.
TEST_F(DesktopLinks, AFifoOrAHugeFileNamedLikeAMetadataFileIsSkippedWithALogLine) {
    metadata("u/a", {{"sessionId", "d-parent"}, {"cliSessionId", "cli-parent"}});
    metadata("u/b", {{"sessionId", "d-child"}, {"cliSessionId", "cli-child"}, {"parentSessionId", "d-parent"}});
    const std::string fifo = root_.file("claude-code-sessions/u/b/local_pipe.json");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = root_.write("claude-code-sessions/u/b/local_huge.json", std::string((1 << 20) + 1, '['));
    EXPECT_EQ(scan().parents, (std::map<std::string, std::string>{{"cli-child", "cli-parent"}}));
    EXPECT_TRUE(log_.contains(fifo + " is not a regular file"));
    EXPECT_TRUE(log_.contains(huge + " is larger than 1048576 bytes"));
    EXPECT_EQ(log_.lines().size(), 2u);
}

TEST_F(DesktopLinks, NewestAgentTranscriptNamesTheSessionAndOverridesTheMetadata) {
    metadata("u/p", {{"sessionId", "d-parent"}, {"cliSessionId", "cli-stale"}}, "local-agent-mode-sessions");
    transcript("u/p", "d-parent", "older.jsonl", 100);
    transcript("u/p", "d-parent", "newest.jsonl", 10);
    transcript("u/p", "d-parent", "newer-but-not-a-transcript.txt", 1);
    metadata("u/c", {{"sessionId", "d-child"}, {"cliSessionId", "cli-child"}, {"dispatchParentId", "d-parent"}});
    EXPECT_EQ(scan().parents, (std::map<std::string, std::string>{{"cli-child", "newest"}}));
}

TEST_F(DesktopLinks, LookupByIdNeverConsultsTheTitleAndNoSessionIsItsOwnParent) {
    FakeClock clock;
    metadata("u/a", {{"sessionId", "d-a"}, {"cliSessionId", "cli-a"}});
    metadata("u/b", {{"sessionId", "d-b"}, {"cliSessionId", "cli-b"}});
    metadata("u/c", {{"sessionId", "d-c"}, {"cliSessionId", "cli-c"}, {"title", "Shared"},
                     {"parentSessionId", "d-a"}});
    metadata("u/d", {{"sessionId", "d-d"}, {"cliSessionId", "cli-d"}, {"title", "Other"},
                     {"parentSessionId", "d-b"}});
    DesktopSessions sessions(root_.path(), clock, log_);
    EXPECT_EQ(sessions.parent("cli-c", "Other"), "cli-a");
    EXPECT_EQ(sessions.parent("cli-unknown", "Other"), "cli-b");
    EXPECT_EQ(sessions.parent("cli-b", "Other"), std::nullopt);  // the title's parent is the session itself
    EXPECT_EQ(sessions.parent("cli-unknown", ""), std::nullopt);
    EXPECT_EQ(sessions.parent("cli-unknown", std::nullopt), std::nullopt);
}

TEST_F(DesktopLinks, AScanServesForSixtySecondsAndTheNextCallAfterThatScansAgain) {
    FakeClock clock;
    metadata("u/a", {{"sessionId", "d-a"}, {"cliSessionId", "cli-a"}});
    DesktopSessions sessions(root_.path(), clock, log_);
    EXPECT_EQ(sessions.parent("cli-new", "New"), std::nullopt);

    metadata("u/b", {{"sessionId", "d-b"}, {"cliSessionId", "cli-new"}, {"title", "New"}, {"parentSessionId", "d-a"}});
    clock.advance(30);
    EXPECT_EQ(sessions.parent("cli-new", "New"), std::nullopt);
    clock.advance(30);  // exactly 60 s: still the old scan
    EXPECT_EQ(sessions.parent("cli-new", "New"), std::nullopt);
    clock.advance(1);
    EXPECT_EQ(sessions.parent("cli-new", "New"), "cli-a");
    EXPECT_EQ(sessions.parent("cli-other", "New"), "cli-a");
}

TEST_F(DesktopLinks, WithoutTheAppsFolderEveryLookupIsAbsentAndTheFolderIsLookedForOncePerMinute) {
    FakeClock clock;
    TempDir home;
    const std::string root = home.file("Claude");
    DesktopSessions sessions(root, clock, log_);
    EXPECT_EQ(sessions.parent("cli-c", "T"), std::nullopt);

    home.write("Claude/claude-code-sessions/u/a/local_a.json",
               json{{"sessionId", "d-a"}, {"cliSessionId", "cli-a"}}.dump());
    home.write("Claude/claude-code-sessions/u/c/local_c.json",
               json{{"sessionId", "d-c"}, {"cliSessionId", "cli-c"}, {"parentSessionId", "d-a"}}.dump());
    clock.advance(30);
    EXPECT_EQ(sessions.parent("cli-c", "T"), std::nullopt);
    clock.advance(31);
    EXPECT_EQ(sessions.parent("cli-c", "T"), "cli-a");
}

TEST_F(DesktopLinks, LookupFallsBackOnTheScratchPadParentOfTheTranscript) {
    FakeClock clock;
    metadata("u/a", {{"sessionId", "d-a"}, {"cliSessionId", "cli-a"}});
    metadata("u/c", {{"sessionId", "d-c"}, {"cliSessionId", "cli-c"}, {"parentSessionId", "d-a"}});
    DesktopSessions sessions(root_.path(), clock, log_);
    const std::string main = "0a1b2c3d-4e5f-6789-abcd-ef0123456789";
    const std::string scratch = "/p/" + main + "/scratchpad/s.jsonl";
    EXPECT_EQ(sessions.lookup("cli-c", "", scratch), "cli-a");
    EXPECT_EQ(sessions.lookup("cli-x", "", scratch), main);
    EXPECT_EQ(sessions.lookup("cli-x", "", std::nullopt), std::nullopt);
}

}  // namespace
