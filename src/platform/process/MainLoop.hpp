#pragma once
#include "platform/process/Executor.hpp"

#include <memory>

// The main thread's loop when there is no display: the thread that calls run() runs the jobs,
// one at a time, until stop().
class MainLoop final : public Executor {
public:
    MainLoop();
    ~MainLoop() override;
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    // Blocks the calling thread, running jobs, until stop(). May be called again afterwards.
    void run();
    // Makes run() return soon; jobs not yet run stay queued. Callable from any thread.
    void stop();
    // Runs `job` on this loop each time the process receives `signalNumber` (SIGTERM, ...),
    // replacing an earlier job for that signal. Call it before run() or on the loop.
    void onSignal(int signalNumber, Job job);

    void post(Job job) override;
    void postAfter(double seconds, Job job) override;
    bool isCurrent() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
