#include "app/ui/QtMainLoop.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Spins the Qt loop until `done` or 10 s.
bool spinUntil(const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(QtMainLoopTest, JobsFromSeveralThreadsRunOnTheGuiThreadInEachThreadsOrder) {
    QtMainLoop loop;
    EXPECT_TRUE(loop.isCurrent());
    constexpr int threads = 4, jobs = 200;
    std::mutex lock;
    std::map<int, std::vector<int>> ran;
    std::atomic<int> offGui = 0, total = 0;
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t) {
        posters.emplace_back([&, t] {
            EXPECT_FALSE(loop.isCurrent());
            for (int i = 0; i < jobs; ++i) {
                loop.post([&, t, i] {
                    if (!loop.isCurrent() || QThread::currentThread() != qApp->thread()) ++offGui;
                    std::lock_guard guard(lock);
                    ran[t].push_back(i);
                    ++total;
                });
            }
        });
    }
    for (auto& poster : posters) poster.join();
    ASSERT_TRUE(spinUntil([&] { return total == threads * jobs; }));
    EXPECT_EQ(offGui, 0);
    for (int t = 0; t < threads; ++t) {
        std::vector<int> expected(jobs);
        for (int i = 0; i < jobs; ++i) expected[i] = i;
        EXPECT_EQ(ran[t], expected) << "thread " << t;
    }
}

TEST(QtMainLoopTest, ADelayedJobFromAnotherThreadRunsOnceAndNotBeforeItsTime) {
    QtMainLoop loop;
    std::atomic<int> runs = 0;
    std::atomic<bool> onGui = false;
    QElapsedTimer since;
    since.start();
    std::atomic<qint64> ranAfter = 0;
    std::thread([&] {
        loop.postAfter(0.2, [&] {
            ++runs;
            onGui = loop.isCurrent();
            ranAfter = since.elapsed();
        });
    }).join();
    ASSERT_TRUE(spinUntil([&] { return runs > 0; }));
    QElapsedTimer more;
    more.start();
    spinUntil([&] { return more.elapsed() > 300; });
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(onGui);
    EXPECT_GE(ranAfter, 200);
}

}  // namespace
