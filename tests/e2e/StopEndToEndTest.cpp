// The real companion stopped and killed while it reads: a stop of the service ends it cleanly
// with what it read kept, and kills at random moments lose and double nothing.
#include "CompanionTest.hpp"
#include "Corpus.hpp"
#include "core/ingest/Ingest.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class StopEndToEndTest : public CompanionTest {
protected:
    // Where each wanted log ends its last complete line: how far a finished read has come.
    std::map<std::string, std::int64_t> lineEnds() const {
        std::map<std::string, std::int64_t> ends;
        for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
            const std::string path = entry.path().string();
            if (!entry.is_regular_file() || !Ingest::wanted(path) || path.find("/.local/") != std::string::npos)
                continue;
            std::ifstream file(path, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            const std::size_t last = bytes.rfind('\n');
            ends[path] = last == std::string::npos ? 0 : std::int64_t(last + 1);
        }
        return ends;
    }
    bool readToTheEnd(const std::map<std::string, std::int64_t>& ends) {
        for (const auto& [path, end] : ends) {
            const auto position = store().offset(path);
            if (end > 0 && (!position || std::int64_t(position->offset) != end)) return false;
        }
        return true;
    }
    // Every stored event as its id and JSON.
    std::set<std::pair<std::string, std::string>> events() {
        std::set<std::pair<std::string, std::string>> all;
        for (const auto& row : store().exec("SELECT id, json FROM events"))
            all.emplace(*Store::textAt(row, 0), *Store::textAt(row, 1));
        return all;
    }
    static bool exitedCleanly(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

TEST_F(StopEndToEndTest, StoppedThreeTimesDuringALargeFirstReadThenStartedStoresEveryLine) {
    constexpr int lines = 60'000;
    {
        std::ofstream file(transcript("big"));
        for (int line = 0; line < lines; ++line)
            file << claudePrompt("big", "u" + std::to_string(line), std::string(300, 'a' + line % 26)) << "\n";
    }
    for (int stop = 1; stop <= 3; ++stop) {
        const auto before = store().eventCount();
        start();
        // A busy machine may let the read end before the stop lands; the stops that land during it
        // must lose nothing all the same.
        ASSERT_TRUE(waitUntil([&] { return store().eventCount() > before || before == lines; })) << stop;
        EXPECT_TRUE(exitedCleanly(kill(SIGTERM))) << stop;
        // Nothing is left that the next start would take for a crash.
        EXPECT_FALSE(store().get("ingest.inflight")) << stop;
    }
    start();
    EXPECT_TRUE(waitUntil([&] { return store().eventCount() == lines; }, 120s)) << store().eventCount();
    EXPECT_EQ(store().exec("SELECT 1 FROM kv WHERE k='ingest.tries' AND v+0 > 1").size(), 0u);
}

TEST_F(StopEndToEndTest, TwentyKillsDuringACorpusBackFillEndAsAnUninterruptedRunDoes) {
    if (!fs::is_directory(Corpus::root())) GTEST_SKIP() << "no corpus at " << Corpus::root();
    ASSERT_GT(Corpus::placeInHome(home.path()), 0);
    const auto ends = lineEnds();

    start();
    ASSERT_TRUE(waitUntil([&] { return readToTheEnd(ends); }, 120s));
    const auto uninterrupted = events();
    ASSERT_FALSE(uninterrupted.empty());
    ASSERT_TRUE(exitedCleanly(kill(SIGTERM)));
    closeStore();
    fs::remove_all(paths().supportDir());

    std::mt19937 random(16);
    std::uniform_int_distribution<int> delayMs(0, 400);
    for (int life = 1; life <= 20; ++life) {
        start();
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
        kill(SIGKILL);
    }
    start();
    ASSERT_TRUE(waitUntil([&] { return readToTheEnd(ends); }, 180s));
    const auto interrupted = events();
    EXPECT_EQ(interrupted.size(), uninterrupted.size());
    std::vector<std::pair<std::string, std::string>> missing, extra;
    std::set_difference(uninterrupted.begin(), uninterrupted.end(), interrupted.begin(), interrupted.end(),
                        std::back_inserter(missing));
    std::set_difference(interrupted.begin(), interrupted.end(), uninterrupted.begin(), uninterrupted.end(),
                        std::back_inserter(extra));
    EXPECT_TRUE(missing.empty()) << missing.size() << " missing, the first: " << missing.front().second;
    EXPECT_TRUE(extra.empty()) << extra.size() << " not in the uninterrupted run, the first: " << extra.front().second;
}

}  // namespace
