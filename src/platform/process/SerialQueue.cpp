#include "platform/process/SerialQueue.hpp"

#include <pthread.h>

SerialQueue::SerialQueue(const std::string& name) : thread_([this] { loop(); }), id_(thread_.get_id()) {
    ::pthread_setname_np(thread_.native_handle(), name.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue() { stop(); }

void SerialQueue::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void SerialQueue::post(Job job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        ready_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void SerialQueue::postAfter(double seconds, Job job) {
    const auto delay = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds > 0 ? seconds : 0));
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        timers_.emplace(std::chrono::steady_clock::now() + delay, std::move(job));
    }
    wake_.notify_one();
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == id_; }

void SerialQueue::moveDueTimersToReady(TimePoint now) {
    while (!timers_.empty() && timers_.begin()->first <= now) {
        ready_.push_back(std::move(timers_.begin()->second));
        timers_.erase(timers_.begin());
    }
}

void SerialQueue::loop() {
    std::unique_lock lock(mutex_);
    while (true) {
        moveDueTimersToReady(std::chrono::steady_clock::now());
        if (!ready_.empty()) {
            Job job = std::move(ready_.front());
            ready_.pop_front();
            lock.unlock();
            job();
            job = nullptr;  // what the job captured is released before the next one runs
            lock.lock();
            continue;
        }
        if (stopping_) return;
        if (timers_.empty()) wake_.wait(lock);
        else wake_.wait_until(lock, timers_.begin()->first);
    }
}
