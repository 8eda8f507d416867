// The crash guard across real process deaths: each life of the ingester runs in a child process
// that a record kills, as a parser bug would, leaving the mark of a fault.
#include "IngestRig.hpp"
#include "platform/process/CrashMark.hpp"
#include "FileText.hpp"
#include "WaitUntil.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace {

class StderrLog final : public Log {
public:
    void write(std::string_view line) override { std::cerr << line << std::endl; }
};

// One life of the process: a fresh ingester on the stored state, with `workers` threads, scans
// the home folder's logs, then exits. A record of type "boom" kills it; each record takes
// `msPerRecord` on its clock; the record whose uuid is `slow` takes 300 ms of real time, or, when
// `slowUntilKilled`, waits for another worker's record to end the life.
[[noreturn]] void life(const std::string& home, std::size_t workers, int msPerRecord = 0, const std::string& slow = "",
                       bool slowUntilKilled = false) {
    StderrLog log;
    FakeClock clock;
    ManualExecutor queue(&clock);
    FakeDefaults defaults;
    FakeApplications applications;
    AppNames appNames(applications);
    Store store(home + "/store.sqlite", log, clock);
    const Redactor redactor(home, "", defaults, log);
    auto parsers = Hooked::maker(agentParsers({home, home + "/frames", appNames, redactor}, home),
                                 [&clock, msPerRecord, slow, slowUntilKilled](const nlohmann::json& record) {
                                     if (record.value("type", "") == "boom") std::abort();
                                     if (!slow.empty() && record.value("uuid", "") == slow) {
                                         if (slowUntilKilled) (void)waitUntil([] { return false; }, loadedWait);
                                         else std::this_thread::sleep_for(std::chrono::milliseconds(300));
                                     }
                                     clock.advanceMs(msPerRecord);
                                 });
    const std::string crashMark = home + "/crashed";
    CrashMark::arm(crashMark);
    Ingest ingest({store, redactor, queue, clock, log, std::make_unique<FakeFileEventStream>(),
                   std::make_unique<FakeCodexHistory>(), parsers,
                   Ingest::roots(Paths::fromEnvironment({{"HOME", home}})), crashMark, workers});
    ingest.start();
    queue.runAll();
    std::_Exit(0);
}

struct Stored {
    explicit Stored(const std::string& home) : store(home + "/store.sqlite", log, clock) {}
    FakeLog log;
    FakeClock clock;
    Store store;
};

std::string prompts(const std::string& prefix, int count) {
    std::string lines;
    for (int n = 1; n <= count; ++n) lines += prompt(prefix + std::to_string(n));
    return lines;
}

// Whether the queue's thread or a worker read it, the record is named by the first crash.
TEST(IngestCrashGuardDeathTest, ARecordThatCrashesThreeTimesIsSkippedAloneAndTheRestIsRead) {
    for (const std::size_t workers : {0, 2}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        TempDir dir;
        const std::string home = dir.path();
        const std::string crashing = home + "/.claude/projects/p/crashing.jsonl";
        const std::string other = home + "/.claude/projects/p/other.jsonl";
        IngestRig::write(crashing, prompt("c1") + R"({"type":"boom"})" "\n" + prompt("c2"));
        const std::string boomAt = std::to_string(prompt("c1").size());

        for (int attempt = 1; attempt <= 3; ++attempt) {
            // Another file is written and read with the crashing one in every life.
            IngestRig::write(other, prompt("o" + std::to_string(attempt)));
            EXPECT_EXIT(life(home, workers), testing::KilledBySignal(SIGABRT), "") << attempt;
            EXPECT_EQ(fileText(home + "/crashed"), crashing + "|" + boomAt) << attempt;
        }
        const std::string skipped = "RevedOzovez: skipping the record of " + crashing + " at " + boomAt +
                                    " after repeated crashes";
        IngestRig::write(other, prompt("o4"));
        EXPECT_EXIT(life(home, workers), testing::ExitedWithCode(0), skipped);

        Stored stored(home);
        EXPECT_EQ(stored.store.offset(crashing)->offset, std::filesystem::file_size(crashing));
        EXPECT_FALSE(stored.store.get("ingest.inflight"));
        EXPECT_EQ(stored.store.events("s").size(), 6u);  // o1 to o4, c1 and c2

        // A later life brings the file's parser back without the skipped record.
        IngestRig::write(crashing, prompt("c3"));
        EXPECT_EXIT(life(home, workers), testing::ExitedWithCode(0), "");
        EXPECT_EQ(stored.store.events("s").size(), 7u);
    }
}

// With workers, which of two crashing records faults first is a race; here each life the other
// one wins it. Once a crash is noted the files are read in turn, so each record gets its three.
TEST(IngestCrashGuardDeathTest, TwoRecordsThatCrashInTurnAreBothSkipped) {
    TempDir dir;
    const std::string home = dir.path();
    const std::string folder = home + "/.claude/projects/p";
    IngestRig::write(folder + "/a.jsonl", prompt("a1") + R"({"type":"boom"})" "\n" + prompt("a2"));
    IngestRig::write(folder + "/b.jsonl", prompt("b1") + R"({"type":"boom"})" "\n" + prompt("b2"));
    std::vector<std::string> order;  // as the scan finds them
    for (const auto& entry : std::filesystem::directory_iterator(folder)) order.push_back(entry.path().string());
    ASSERT_EQ(order.size(), 2u);
    const std::string uuids[] = {std::filesystem::path(order[0]).stem() == "a" ? "a1" : "b1",
                                 std::filesystem::path(order[1]).stem() == "a" ? "a1" : "b1"};
    const std::string boomAt = std::to_string(prompt("a1").size());

    // The first life races; the second file's record wins, the first's waiting for it. Then the
    // first file's three, then the second's.
    const std::size_t crashedIn[] = {1, 0, 0, 0, 1, 1, 1};
    for (std::size_t life = 0; life < std::size(crashedIn); ++life) {
        EXPECT_EXIT(::life(home, 2, 0, uuids[life % 2], life == 0), testing::KilledBySignal(SIGABRT), "") << life;
        EXPECT_EQ(fileText(home + "/crashed"), order[crashedIn[life]] + "|" + boomAt) << life;
    }
    EXPECT_EXIT(::life(home, 2, 0, uuids[1]), testing::ExitedWithCode(0), "skipping the record of " + order[1]);
    Stored stored(home);
    EXPECT_EQ(stored.store.events("s").size(), 4u);
    EXPECT_EQ(stored.store.get("ingest.skipped"),
              folder + "/a.jsonl|" + boomAt + "\n" + folder + "/b.jsonl|" + boomAt + "\n");
}

TEST(IngestCrashGuardDeathTest, WhatALongReadCommittedBeforeACrashStays) {
    TempDir dir;
    const std::string home = dir.path();
    const std::string path = home + "/.claude/projects/p/long.jsonl";
    const std::string before = prompts("a", 20);
    IngestRig::write(path, before + R"({"type":"boom"})" "\n" + prompts("b", 3));

    // 100 ms a record: the read, on the queue's thread, commits every five records.
    EXPECT_EXIT(life(home, 0, 100), testing::KilledBySignal(SIGABRT), "");
    {
        Stored stored(home);
        EXPECT_EQ(stored.store.events("s").size(), 20u);
        EXPECT_EQ(stored.store.offset(path)->offset, before.size());
        EXPECT_EQ(fileText(home + "/crashed"), path + "|" + std::to_string(before.size()));
    }
    for (int attempt = 2; attempt <= 3; ++attempt)
        EXPECT_EXIT(life(home, 0, 100), testing::KilledBySignal(SIGABRT), "") << attempt;
    EXPECT_EXIT(life(home, 0, 100), testing::ExitedWithCode(0), "skipping the record of");
    Stored stored(home);
    EXPECT_EQ(stored.store.events("s").size(), 23u);
    EXPECT_EQ(stored.store.offset(path)->offset, std::filesystem::file_size(path));
}

}  // namespace
