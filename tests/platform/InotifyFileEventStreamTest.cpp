#include "platform/files/InotifyFileEventStream.hpp"
#include "platform/process/SerialQueue.hpp"

#include "TempDir.hpp"
#include "WaitUntil.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

void append(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::app) << bytes;
}

// A stream over one temporary root that reports ".jsonl" files, with its batches and the roots
// that appeared collected.
class Watch {
    // First, so that they outlive the stream and the queue that use them.
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::vector<std::string>> batches_;
    std::vector<std::string> appeared_;

public:
    // How the root is when the watch starts: a folder, missing with the folders on its way, missing
    // in a folder that exists, or a link to a missing folder.
    enum class Start { made, missing, parentOnly, dangling };

    explicit Watch(double latency = 0.3, const std::string& below = "", Start start = Start::made)
        : root(dir.path() + below + "/root"), stream(queue, latency) {
        if (start == Start::made) std::filesystem::create_directories(root);
        if (start == Start::parentOnly || start == Start::dangling)
            std::filesystem::create_directories(std::filesystem::path(root).parent_path());
        if (start == Start::dangling) std::filesystem::create_directory_symlink(target, root);
        started = stream.start(
            {root}, [](std::string_view path) { return path.ends_with(".jsonl"); },
            [this](std::vector<std::string> paths) {
                std::lock_guard lock(mutex_);
                batches_.push_back(std::move(paths));
                arrived_.notify_all();
            },
            [this](std::string told) {
                std::lock_guard lock(mutex_);
                appeared_.push_back(std::move(told));
                arrived_.notify_all();
            });
    }
    // A root that does not exist yet, `below` (a path of folders not made either) the folder.
    static std::unique_ptr<Watch> missing(const std::string& below) {
        return std::make_unique<Watch>(0.3, below, Start::missing);
    }

    // Waits (at most loadedWait) until the root has been told as appeared `times` times in all.
    bool appeared(std::size_t times = 1) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, loadedWait, [&] { return appeared_.size() >= times; }) &&
               std::all_of(appeared_.begin(), appeared_.end(), [&](const auto& told) { return told == root; });
    }
    std::size_t timesAppeared() {
        std::lock_guard lock(mutex_);
        return appeared_.size();
    }

    // Waits (at most loadedWait) for a batch holding `path`; every batch up to it, or none.
    std::vector<std::vector<std::string>> until(const std::string& path) {
        std::unique_lock lock(mutex_);
        auto holds = [&] {
            return std::any_of(batches_.begin(), batches_.end(), [&](const auto& batch) {
                return std::find(batch.begin(), batch.end(), path) != batch.end();
            });
        };
        if (!arrived_.wait_for(lock, loadedWait, holds)) return {};
        return std::exchange(batches_, {});
    }

    TempDir dir;
    const std::string root;
    // Where a dangling root leads.
    const std::string target = dir.path() + "/elsewhere/target";
    SerialQueue queue{"test.events"};
    InotifyFileEventStream stream;
    bool started = false;
};

bool holds(const std::vector<std::vector<std::string>>& batches, const std::string& path) {
    for (const auto& batch : batches)
        if (std::find(batch.begin(), batch.end(), path) != batch.end()) return true;
    return false;
}

TEST(InotifyFileEventStream, ReportsFilesSpelledFromTheRootAndOnlyThoseThatPass) {
    Watch watch;
    ASSERT_TRUE(watch.started);
    append(watch.root + "/a.txt", "x");
    append(watch.root + "/a.jsonl", "x");
    const auto batches = watch.until(watch.root + "/a.jsonl");
    ASSERT_FALSE(batches.empty());
    EXPECT_FALSE(holds(batches, watch.root + "/a.txt"));
    EXPECT_EQ(watch.stream.state(), "");
}

TEST(InotifyFileEventStream, AFolderMovedInIsWatchedAndItsFilesReported) {
    Watch watch;
    const std::string outside = watch.dir.path() + "/made";
    append(outside + "/deep/er/old.jsonl", "x");
    std::filesystem::rename(outside, watch.root + "/moved");
    EXPECT_FALSE(watch.until(watch.root + "/moved/deep/er/old.jsonl").empty());

    // Folders made inside are watched too, to any depth.
    append(watch.root + "/moved/deep/new/later.jsonl", "x");
    EXPECT_FALSE(watch.until(watch.root + "/moved/deep/new/later.jsonl").empty());
    append(watch.root + "/moved/deep/er/old.jsonl", "y");
    EXPECT_FALSE(watch.until(watch.root + "/moved/deep/er/old.jsonl").empty());
}

TEST(InotifyFileEventStream, AFileWrittenWithoutPauseStillGivesBatches) {
    Watch watch;
    const std::string path = watch.root + "/busy.jsonl";
    std::atomic<bool> stop = false;
    std::atomic<bool> writing = true;
    std::thread writer([&] {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!stop && std::chrono::steady_clock::now() < deadline) {
            append(path, "{}\n");
            std::this_thread::sleep_for(10ms);
        }
        writing = false;
    });
    // A trailing debounce would wait for the writes to stop; the window closes while they go on.
    EXPECT_FALSE(watch.until(path).empty());
    EXPECT_TRUE(writing);
    EXPECT_FALSE(watch.until(path).empty());
    EXPECT_TRUE(writing);
    stop = true;
    writer.join();
}

TEST(InotifyFileEventStream, AChangeAfterAQuietSpellGoesAtOnceAndTheNextBatchWaitsForTheWindow) {
    constexpr auto window = 3s;
    Watch watch(std::chrono::duration<double>(window).count());
    const auto started = std::chrono::steady_clock::now();
    append(watch.root + "/first.jsonl", "x");
    ASSERT_FALSE(watch.until(watch.root + "/first.jsonl").empty());
    const auto firstBatch = std::chrono::steady_clock::now();
    EXPECT_LT(firstBatch - started, window);

    // Changes within the window of the last batch wait for its end and come as one batch.
    append(watch.root + "/second.jsonl", "x");
    append(watch.root + "/third.jsonl", "x");
    const auto batches = watch.until(watch.root + "/third.jsonl");
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_TRUE(holds(batches, watch.root + "/second.jsonl"));
    EXPECT_GT(std::chrono::steady_clock::now() - firstBatch, window - 1s);
}

TEST(InotifyFileEventStream, ReadingAFileReportsNothing) {
    Watch watch;
    const std::string path = watch.root + "/read.jsonl";
    append(path, "{}\n");
    // The write's events (made, then written) may come in two batches, the second after the
    // first was taken: all of them come by the batch that holds a file written after it.
    const std::string written = watch.root + "/written.jsonl";
    append(written, "{}\n");
    ASSERT_TRUE(holds(watch.until(written), path));
    for (int i = 0; i < 20; ++i) {
        std::ifstream in(path);
        std::string line;
        std::getline(in, line);
    }
    const std::string marker = watch.root + "/marker.jsonl";
    append(marker, "{}\n");
    const auto batches = watch.until(marker);
    ASSERT_FALSE(batches.empty());
    EXPECT_FALSE(holds(batches, path));
}

TEST(InotifyFileEventStream, ARootThatExistsAtStartIsNotToldAsAppeared) {
    Watch watch;
    append(watch.root + "/a.jsonl", "x");
    ASSERT_FALSE(watch.until(watch.root + "/a.jsonl").empty());
    EXPECT_EQ(watch.timesAppeared(), 0u);
}

// An agent run for the first time after the watch began makes its folders in one go, or one by one.
TEST(InotifyFileEventStream, AMissingRootIsTakenUpWhenItAppearsAndItsNewFilesReported) {
    for (const std::string below : {"", "/a", "/a/b/c"}) {
        const auto watch = Watch::missing(below);
        ASSERT_TRUE(watch->started) << below;
        EXPECT_EQ(watch->stream.state(), "");
        // What it holds when it is taken up is the receiver's to read: not in a batch.
        append(watch->root + "/p/first.jsonl", "x");
        ASSERT_TRUE(watch->appeared()) << below;
        append(watch->root + "/p/first.jsonl", "y");
        append(watch->root + "/q/later.jsonl", "x");
        EXPECT_TRUE(holds(watch->until(watch->root + "/q/later.jsonl"), watch->root + "/p/first.jsonl")) << below;
    }
    const auto stepwise = Watch::missing("/x/y");
    for (const std::string folder : {"/x", "/x/y", "/x/y/root"}) {
        EXPECT_EQ(stepwise->timesAppeared(), 0u) << folder;
        std::filesystem::create_directory(stepwise->dir.path() + folder);
    }
    EXPECT_TRUE(stepwise->appeared());
}

TEST(InotifyFileEventStream, ARootDeletedOrMovedAwayIsTakenUpAgainWhenItComesBack) {
    Watch watch;
    std::filesystem::remove_all(watch.root);
    append(watch.root + "/back.jsonl", "x");
    ASSERT_TRUE(watch.appeared(1));
    append(watch.root + "/back.jsonl", "y");
    EXPECT_FALSE(watch.until(watch.root + "/back.jsonl").empty());

    // A root moved away, another put in its place: the new one is watched, not the old one.
    const std::string away = watch.dir.path() + "/away";
    const std::string other = watch.dir.path() + "/other";
    append(other + "/put.jsonl", "x");
    std::filesystem::rename(watch.root, away);
    std::filesystem::rename(other, watch.root);
    ASSERT_TRUE(watch.appeared(2));
    // Still watched, the old folder would pass its files off as the root's.
    append(away + "/stale.jsonl", "x");
    append(watch.root + "/put.jsonl", "y");
    const auto batches = watch.until(watch.root + "/put.jsonl");
    ASSERT_FALSE(batches.empty());
    EXPECT_FALSE(holds(batches, watch.root + "/stale.jsonl"));
}

// Moving a folder on the root's way (a user setting an agent's folder aside) takes the root with it.
TEST(InotifyFileEventStream, ARootIsTakenUpAgainWhenAFolderOnItsWayIsMovedAwayAndTheRootMadeAgain) {
    struct Case {
        std::string below;  // of the root
        Watch::Start start;
        std::string moved;  // the folder moved away
    };
    for (const auto& [below, start, moved] : std::vector<Case>{{"/a", Watch::Start::made, "/a"},
                                                                {"/a/b/c", Watch::Start::made, "/a"},
                                                                {"/x/y", Watch::Start::parentOnly, "/x"}}) {
        Watch watch(0.3, below, start);
        ASSERT_TRUE(watch.started) << below;
        const std::string away = watch.dir.path() + "/away";
        std::filesystem::rename(watch.dir.path() + moved, away);
        append(watch.root + "/fresh.jsonl", "x");
        ASSERT_TRUE(watch.appeared()) << below;
        // The old tree, still watched, would pass its files off as the root's.
        const std::string stale = away + below.substr(moved.size()) + "/root/stale.jsonl";
        append(stale, "x");
        append(watch.root + "/fresh.jsonl", "y");
        const auto batches = watch.until(watch.root + "/fresh.jsonl");
        EXPECT_FALSE(batches.empty()) << below;
        EXPECT_FALSE(holds(batches, watch.root + "/stale.jsonl")) << below;
    }
}

TEST(InotifyFileEventStream, ARootLinkedToAMissingFolderIsTakenUpWhenTheFolderAppears) {
    Watch watch(0.3, "", Watch::Start::dangling);
    ASSERT_TRUE(watch.started);
    append(watch.target + "/p/first.jsonl", "x");
    ASSERT_TRUE(watch.appeared());
    // Spelled from the root, as its files are everywhere else.
    append(watch.target + "/p/first.jsonl", "y");
    EXPECT_FALSE(watch.until(watch.root + "/p/first.jsonl").empty());
}

// A user pointing an agent's folder elsewhere: `ln -sfn` (a new link renamed over the old), a
// link removed and made again, a folder put in the link's place.
TEST(InotifyFileEventStream, ARootWhoseLinkIsRePointedOrReplacedIsTakenUpWhereItNowLeads) {
    Watch watch(0.3, "", Watch::Start::dangling);
    std::filesystem::create_directories(watch.target);
    ASSERT_TRUE(watch.appeared(1));
    const std::string other = watch.dir.path() + "/other";
    std::filesystem::create_directories(other);
    const std::vector<std::pair<std::string, std::function<void()>>> steps = {
        {watch.target,
         [&] {
             std::filesystem::create_directory_symlink(other, watch.root + ".new");
             std::filesystem::rename(watch.root + ".new", watch.root);
         }},
        {other,
         [&] {
             std::filesystem::remove(watch.root);
             std::filesystem::create_directory_symlink("elsewhere/target", watch.root);
         }},
        {watch.target,
         [&] {
             std::filesystem::remove(watch.root);
             std::filesystem::create_directory(watch.root);
         }},
    };
    std::size_t times = 1;
    for (const auto& [left, change] : steps) {
        change();
        ASSERT_TRUE(watch.appeared(++times)) << left;
        // Still watched, the place left would pass its files off as the root's.
        append(left + "/stale.jsonl", "x");
        append(watch.root + "/fresh.jsonl", "x");
        const auto batches = watch.until(watch.root + "/fresh.jsonl");
        EXPECT_FALSE(batches.empty()) << left;
        EXPECT_FALSE(holds(batches, watch.root + "/stale.jsonl")) << left;
    }
}

TEST(InotifyFileEventStream, AFolderRenamedIsReportedUnderItsNewPathOnlyAndOneMovedOutNoMore) {
    Watch watch;
    // Moved in, it comes in one event: a file made and written there could come in two batches,
    // the second after the rename.
    append(watch.dir.path() + "/made/deep/old.jsonl", "x");
    std::filesystem::rename(watch.dir.path() + "/made", watch.root + "/p");
    ASSERT_FALSE(watch.until(watch.root + "/p/deep/old.jsonl").empty());
    std::filesystem::rename(watch.root + "/p", watch.root + "/q");
    append(watch.root + "/q/deep/old.jsonl", "y");
    auto batches = watch.until(watch.root + "/q/deep/old.jsonl");
    ASSERT_FALSE(batches.empty());
    EXPECT_FALSE(holds(batches, watch.root + "/p/deep/old.jsonl"));

    // Moved out of the root, its files are not the root's any more.
    std::filesystem::rename(watch.root + "/q", watch.dir.path() + "/out");
    append(watch.dir.path() + "/out/deep/old.jsonl", "z");
    append(watch.root + "/marker.jsonl", "x");
    batches = watch.until(watch.root + "/marker.jsonl");
    ASSERT_FALSE(batches.empty());
    EXPECT_FALSE(holds(batches, watch.root + "/q/deep/old.jsonl"));
}

}  // namespace
