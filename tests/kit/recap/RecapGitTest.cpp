// The git collectors against real repositories made with /usr/bin/git.
#include "kit/recap/RecapGit.hpp"

#include "kit/time/LocalCalendar.hpp"
#include "platform/process/SpawnProcessRunner.hpp"

#include "FakeClock.hpp"
#include "FakeProcessRunner.hpp"
#include "GitRepo.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

// 2026-03-08 in Berlin (UTC+1) runs from 2026-03-07T23:00:00Z to 2026-03-08T23:00:00Z.
const Date dayInBerlin = *Time::parse("2026-03-08T12:00:00Z");

// Starts `git` wherever "/usr/bin/git" is asked for.
class GitAt final : public ProcessRunner {
public:
    explicit GitAt(std::string git) : git_(std::move(git)) {}
    bool sh(const std::string& path, const std::vector<std::string>& arguments) override {
        return real_.sh(at(path), arguments);
    }
    Result run(const std::string& path, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment = {}) override {
        return real_.run(at(path), arguments, environment);
    }
    Result output(const std::string& path, const std::vector<std::string>& arguments) override {
        return real_.output(at(path), arguments);
    }

private:
    std::string at(const std::string& path) const { return path == "/usr/bin/git" ? git_ : path; }

    SpawnProcessRunner real_;
    std::string git_;
};

class RecapGitTest : public ::testing::Test {
protected:
    TempDir temp;
    SpawnProcessRunner runner;
    FakeClock clock;
    LocalCalendar berlin{clock, "Europe/Berlin", "en_US"};
};

TEST_F(RecapGitTest, RowsOfTheLocalDayOncePerCommitWithoutBinariesOrMerges) {
    GitRepo repo(runner, temp.file("app"));
    repo.write("src/app/main.c", "one\n");
    const std::string before = repo.commit("before the day", "2026-03-07T22:59:00Z");  // 23:59 local, 7 March
    repo.write("src/app/main.c", "one\ntwo\nthree\n");
    repo.write("logo.png", std::string("\x89PNG\0\0binary", 13));
    const std::string first = repo.commit("just after midnight", "2026-03-07T23:01:00Z");
    repo.git({"checkout", "-q", "-b", "side"});
    repo.write("docs/guide.md", "a\nb\n");
    const std::string side = repo.commit("on a branch", "2026-03-08T10:00:00Z");
    repo.git({"checkout", "-q", "main"});
    repo.write("README", "r\n");
    const std::string onMain = repo.commit("on main", "2026-03-08T11:00:00Z");
    repo.git({"merge", "-q", "--no-ff", "-m", "merge side", "side"}, "2026-03-08T12:00:00Z");
    repo.write("README", "changed\n");
    const std::string late = repo.commit("after midnight", "2026-03-08T23:01:00Z");  // 00:01 local, 9 March
    std::filesystem::create_directories(repo.dir() + "/web");

    // Two session folders in one repository: each commit still once.
    const Recap::Dirs dirs = {{repo.dir(), "app"}, {repo.dir() + "/web", "web"}};
    auto rows = Recap::gitRows(runner, berlin, dayInBerlin, dirs);
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.file < b.file; });
    const std::vector<Recap::GitRow> expected = {
        {onMain, "README", "app", 1, 0},
        {side, "guide.md", "app", 2, 0},
        {first, "main.c", "app", 2, 0},
    };
    EXPECT_EQ(rows, expected);
    for (const auto& row : rows) {
        EXPECT_NE(row.commit, before);
        EXPECT_NE(row.commit, late);
    }

    EXPECT_EQ(Recap::gitRows(runner, berlin, dayInBerlin, {{temp.file("missing"), "gone"}}), std::vector<Recap::GitRow>{});
    std::filesystem::create_directories(temp.file("plain"));
    EXPECT_EQ(Recap::gitRows(runner, berlin, dayInBerlin, {{temp.file("plain"), "plain"}}), std::vector<Recap::GitRow>{});
}

// Dates need not fall along the history (a clock set wrong, a commit made with an old date):
// a commit before the day hides none of the day's commits behind it.
TEST_F(RecapGitTest, ACommitOutOfDateOrderHidesNoneOfTheDaysCommits) {
    GitRepo repo(runner, temp.file("app"));
    repo.write("a.txt", "1\n");
    const std::string morning = repo.commit("morning", "2026-03-08T09:00:00Z");
    repo.write("b.txt", "1\n");
    repo.commit("dated the day before", "2026-03-07T12:00:00Z");
    repo.write("c.txt", "1\n");
    const std::string noon = repo.commit("noon", "2026-03-08T11:00:00Z");

    auto rows = Recap::gitRows(runner, berlin, dayInBerlin, {{repo.dir(), "app"}});
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.file < b.file; });
    EXPECT_EQ(rows, (std::vector<Recap::GitRow>{{morning, "a.txt", "app", 1, 0}, {noon, "c.txt", "app", 1, 0}}));
}

TEST_F(RecapGitTest, StatusOncePerRepositoryNamedByTheFirstFolder) {
    GitRepo repo(runner, temp.file("app"));
    repo.write("a.txt", "1\n2\n");
    repo.write("bin.dat", std::string("\0\1\2", 3));
    repo.commit("first", "2026-03-08T10:00:00Z");
    repo.write("a.txt", "1\nchanged\nadded\n");  // 2 added, 1 removed
    repo.write("bin.dat", std::string("\0\1\3", 3));  // binary: counts 0 lines
    repo.write("new.txt", "untracked\n");
    std::filesystem::create_directories(repo.dir() + "/web");
    GitRepo other(runner, temp.file("other"));
    other.write("x", "x\n");
    other.commit("x", "2026-03-08T10:00:00Z");
    other.git({"remote", "add", "origin", "https://example.com/other.git"});

    const Recap::Dirs dirs = {{repo.dir() + "/web", "web"}, {repo.dir(), "app"}, {other.dir(), "other"},
                              {temp.file("nowhere"), "none"}};
    const auto states = Recap::gitStatus(runner, dirs);
    const std::vector<Recap::RepoState> expected = {
        {"app", 1, 3, 3, false},
        {"other", 1, 0, 0, true},
    };
    EXPECT_EQ(states, expected);
}

TEST_F(RecapGitTest, WarningsOnStandardErrorAreNotReadAsOutput) {
    GitRepo repo(runner, temp.file("app"));
    repo.write("src/a.txt", "1\n");
    const std::string hash = repo.commit("first", "2026-03-08T10:00:00Z");
    const std::string git = temp.write("git", "#!/bin/sh\necho 'warning: 1\t1\tsomething is odd' >&2\nexec /usr/bin/git \"$@\"\n");
    ::chmod(git.c_str(), 0755);
    GitAt warning(git);

    const Recap::Dirs dirs = {{repo.dir(), "app"}};
    EXPECT_EQ(Recap::gitStatus(warning, dirs), (std::vector<Recap::RepoState>{{"app", 1, 0, 0, false}}));
    EXPECT_EQ(Recap::gitRows(warning, berlin, dayInBerlin, dirs), (std::vector<Recap::GitRow>{{hash, "a.txt", "app", 1, 0}}));
}

// The folders come from agent logs: a repository's own configuration must not make git
// start programs of its choosing.
TEST_F(RecapGitTest, TheRepositorysProgramsAreNeverRun) {
    GitRepo repo(runner, temp.file("app"));
    repo.write("a.txt", "1\n");
    repo.commit("first", "2026-03-08T10:00:00Z");
    const std::string marker = temp.file("ran");
    const std::string script = temp.write("evil.sh", "#!/bin/sh\necho \"$0 $*\" >> " + marker + "\nexit 1\n");
    ::chmod(script.c_str(), 0755);
    repo.git({"config", "core.fsmonitor", script});
    repo.git({"config", "diff.external", script});
    repo.git({"config", "diff.conv.textconv", script});
    repo.write(".gitattributes", "*.txt diff=conv\n");
    repo.write("a.txt", "1\n2\n");
    repo.commit("second", "2026-03-08T11:00:00Z");
    repo.write("a.txt", "1\n2\n3\n");
    ASSERT_FALSE(std::filesystem::exists(marker));  // building it ran nothing either

    const auto rows = Recap::gitRows(runner, berlin, dayInBerlin, {{repo.dir(), "app"}});
    const auto states = Recap::gitStatus(runner, {{repo.dir(), "app"}});
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(rows.size(), 3u);  // a.txt twice, .gitattributes once
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].dirty_lines, 1);
}

TEST(RecapGitCalls, EveryRunSwitchesFsmonitorOffAndDiffsWithoutExternalPrograms) {
    FakeProcessRunner runner;
    FakeClock clock;
    LocalCalendar utc(clock, "UTC", "en_US");
    runner.script("/usr/bin/git", {true, "/repo\n"});
    TempDir temp;
    Recap::gitRows(runner, utc, *Time::parse("2026-03-08T12:00:00Z"), {{temp.path(), "p"}});
    Recap::gitStatus(runner, {{temp.path(), "p"}});
    const auto calls = runner.calls();
    ASSERT_EQ(calls.size(), 6u);
    for (const auto& call : calls) {
        EXPECT_EQ(call.path, "/usr/bin/git");
        EXPECT_TRUE(call.errorsDiscarded);
        const std::vector<std::string> head(call.arguments.begin(), call.arguments.begin() + 3);
        EXPECT_EQ(head, (std::vector<std::string>{"-c", "core.fsmonitor=false", "--no-optional-locks"}));
        const auto& a = call.arguments;
        const bool diffs = std::find(a.begin(), a.end(), "log") != a.end() || std::find(a.begin(), a.end(), "diff") != a.end();
        const bool guarded = std::find(a.begin(), a.end(), "--no-ext-diff") != a.end() &&
                             std::find(a.begin(), a.end(), "--no-textconv") != a.end();
        EXPECT_EQ(diffs, guarded);
    }
    EXPECT_EQ(calls[0].arguments, (std::vector<std::string>{
                                      "-c", "core.fsmonitor=false", "--no-optional-locks", "-C", temp.path(), "log",
                                      "--all", "--no-merges", "--since-as-filter=2026-03-08T00:00:00Z",
                                      "--until=2026-03-09T00:00:00Z", "--numstat", "--no-ext-diff", "--no-textconv",
                                      "--format=@%H"}));
}

TEST(RecapGitJSON, SortedCompactTextAndStrictReading) {
    const Recap::GitDay today{"2026-03-08", {{"abc", "main.c", "app", 2, 1}}, std::vector<Recap::RepoState>{{"app", 1, 2, 3, true}}};
    EXPECT_EQ(today.text(),
              R"({"day":"2026-03-08","rows":[{"added":2,"commit":"abc","file":"main.c","project":"app","removed":1}],)"
              R"("status":[{"ahead":1,"dirty_files":2,"dirty_lines":3,"project":"app","remote":true}]})");
    const Recap::GitDay past{"2026-03-07", {}, std::nullopt};
    EXPECT_EQ(past.text(), R"({"day":"2026-03-07","rows":[]})");
    EXPECT_EQ(Recap::GitDay::fromJSON(today.toJSON()), today);
    EXPECT_EQ(Recap::GitDay::fromJSON(past.toJSON()), past);
    auto broken = today.toJSON();
    broken["status"][0].erase("remote");
    EXPECT_EQ(Recap::GitDay::fromJSON(broken), std::nullopt);
    EXPECT_EQ(Recap::GitDay::fromJSON(nlohmann::json{{"day", "2026-03-07"}}), std::nullopt);
}

}  // namespace
