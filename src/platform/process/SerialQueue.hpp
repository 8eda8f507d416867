#pragma once
#include "platform/process/Executor.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

// An executor with one thread of its own: jobs run one at a time in the order they were posted;
// a delayed job joins that order once its time has come.
// Stopping waits for the job that is running and the jobs already due, drops delayed jobs that
// are not yet due and ignores posts made from then on; destruction stops the queue first. Queues
// that post to each other are all stopped before any is destroyed. Never stop or destroy a queue
// from its own thread.
class SerialQueue final : public Executor {
public:
    // `name` names the thread (for ps and debuggers; the first 15 bytes are kept).
    explicit SerialQueue(const std::string& name);
    ~SerialQueue() override;
    void stop();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void post(Job job) override;
    void postAfter(double seconds, Job job) override;
    bool isCurrent() const override;

private:
    using TimePoint = std::chrono::steady_clock::time_point;

    void loop();
    void moveDueTimersToReady(TimePoint now);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> ready_;
    std::multimap<TimePoint, Job> timers_;  // equal times keep their posting order
    bool stopping_ = false;
    std::thread thread_;
    std::thread::id id_;  // the thread's, kept when stop() joins it
};
