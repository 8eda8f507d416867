#include "ManualExecutor.hpp"

#include <cmath>

void ManualExecutor::post(Job job) {
    std::lock_guard lock(mutex_);
    ready_.push_back(std::move(job));
}

void ManualExecutor::postAfter(double seconds, Job job) {
    const int64_t delayMs = std::llround(std::max(seconds, 0.0) * 1000);
    std::lock_guard lock(mutex_);
    delayed_.emplace(nowMs() + delayMs, std::move(job));
}

bool ManualExecutor::isCurrent() const {
    return alwaysCurrent_ || runningOn_.load() == std::this_thread::get_id();
}

int64_t ManualExecutor::nowMs() const { return clock_ ? clock_->monotonicMs() : ownTimeMs_.load(); }

void ManualExecutor::moveDueToReady() {
    const int64_t now = nowMs();
    while (!delayed_.empty() && delayed_.begin()->first <= now) {
        ready_.push_back(std::move(delayed_.begin()->second));
        delayed_.erase(delayed_.begin());
    }
}

bool ManualExecutor::runOne() {
    Job job;
    {
        std::lock_guard lock(mutex_);
        moveDueToReady();
        if (ready_.empty()) return false;
        job = std::move(ready_.front());
        ready_.pop_front();
    }
    const auto outer = runningOn_.exchange(std::this_thread::get_id());
    job();
    runningOn_ = outer;
    return true;
}

size_t ManualExecutor::runAll() {
    size_t ran = 0;
    while (runOne()) ++ran;
    return ran;
}

void ManualExecutor::moveTo(int64_t ms) {
    const int64_t step = ms - nowMs();
    if (step <= 0) return;
    if (clock_) clock_->advanceMs(step);
    else ownTimeMs_ = ms;
}

void ManualExecutor::advanceMs(int64_t ms) {
    const int64_t target = nowMs() + ms;
    runAll();
    while (true) {
        int64_t next = 0;
        {
            std::lock_guard lock(mutex_);
            if (delayed_.empty() || delayed_.begin()->first > target) break;
            next = delayed_.begin()->first;
        }
        moveTo(next);
        runAll();
    }
    moveTo(target);
}

void ManualExecutor::advance(double seconds) { advanceMs(std::llround(seconds * 1000)); }

size_t ManualExecutor::readyCount() const {
    std::lock_guard lock(mutex_);
    return ready_.size();
}

size_t ManualExecutor::delayedCount() const {
    std::lock_guard lock(mutex_);
    return delayed_.size();
}
