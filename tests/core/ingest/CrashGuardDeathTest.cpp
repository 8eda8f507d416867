// The crash guard across real process deaths: each life of the ingester runs in a child process
// that a record kills, as a parser bug would.
#include "IngestRig.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <iostream>

namespace {

class StderrLog final : public Log {
public:
    void write(std::string_view line) override { std::cerr << line << std::endl; }
};

// The real parser, except that a record of type "boom" kills the process.
class Aborting final : public RecordParser {
public:
    explicit Aborting(std::unique_ptr<RecordParser> real) : real_(std::move(real)) {}
    ParseOut feed(const nlohmann::json& record) override {
        if (record.value("type", "") == "boom") std::abort();
        return real_->feed(record);
    }

private:
    std::unique_ptr<RecordParser> real_;
};

// One life of the process: a fresh ingester on the stored state reads `paths` in order, then exits.
[[noreturn]] void life(const std::string& home, const std::vector<std::string>& paths) {
    StderrLog log;
    FakeClock clock;
    ManualExecutor queue(&clock);
    FakeDefaults defaults;
    FakeApplications applications;
    AppNames appNames(applications);
    Store store(home + "/store.sqlite", log, clock);
    const Redactor redactor(home, "", defaults, log);
    auto real = agentParsers({home, home + "/frames", appNames, redactor}, home);
    Ingest ingest({store, redactor, queue, clock, log, std::make_unique<FakeFileEventStream>(),
                   std::make_unique<FakeCodexHistory>(),
                   [real](LogFamily family, const std::string& path) {
                       return std::make_unique<Aborting>(real(family, path));
                   },
                   {}});
    for (const auto& path : paths) ingest.ingestNow(path);
    queue.runAll();
    std::_Exit(0);
}

TEST(IngestCrashGuardDeathTest, APositionThatCrashedThreeTimesIsSkippedOnTheFourth) {
    TempDir dir;
    const std::string home = dir.path();
    const std::string crashing = home + "/.claude/projects/p/crashing.jsonl";
    const std::string other = home + "/.claude/projects/p/other.jsonl";
    IngestRig::write(crashing, prompt("c1") + R"({"type":"boom"})" "\n" + prompt("c2"));

    for (int attempt = 1; attempt <= 3; ++attempt) {
        // Another file is written and read before the crashing one in every life.
        IngestRig::write(other, prompt("o" + std::to_string(attempt)));
        EXPECT_EXIT(life(home, {other, crashing}), testing::KilledBySignal(SIGABRT), "") << attempt;
    }
    const std::string skipped = "RevedOzovez: skipping " + crashing + " at 0 after repeated crashes";
    EXPECT_EXIT(life(home, {other, crashing}), testing::ExitedWithCode(0), skipped);

    FakeLog log;
    FakeClock clock;
    Store store(home + "/store.sqlite", log, clock);
    EXPECT_EQ(store.offset(crashing)->offset, std::filesystem::file_size(crashing));
    EXPECT_FALSE(store.get("ingest.inflight"));
    EXPECT_EQ(store.get("ingest.tries"), "3");
    EXPECT_EQ(store.events("s").size(), 3u);  // o1 to o3; nothing of the skipped part
}

}  // namespace
