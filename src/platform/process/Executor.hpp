#pragma once
#include <functional>

// A place where work runs one job at a time: the main loop, the ingest queue, the outbox.
class Executor {
public:
    using Job = std::function<void()>;
    virtual ~Executor() = default;
    virtual void post(Job job) = 0;
    // Runs job once, no sooner than `seconds` from now.
    virtual void postAfter(double seconds, Job job) = 0;
    // True on the thread that runs this executor's jobs.
    virtual bool isCurrent() const = 0;
};
