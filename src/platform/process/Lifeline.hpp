#pragma once
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

// Lets an object post jobs that touch it to threads that outlive it: a guarded job runs only
// while the object lives, and the object, as it goes, waits for the guarded jobs running then.
// Guarded jobs never wait for each other, whichever threads they run on.
class Lifeline {
public:
    Lifeline() = default;
    Lifeline(const Lifeline&) = delete;
    Lifeline& operator=(const Lifeline&) = delete;
    ~Lifeline() { end(); }

    // `job`, run (with the arguments the guarded job is called with) only while the object
    // lives. A guarded job must not end the object.
    template <class Job>
    auto guard(Job job) const {
        return Guarded<Job>{life_, std::move(job)};
    }
    // No guarded job starts from now on; returns once those running have returned. The
    // owner's destructor calls it first, before any of its members go.
    void end() {
        std::unique_lock ending(life_->running);
        life_->gone = true;
    }

private:
    struct Life {
        std::shared_mutex running;
        bool gone = false;
    };
    // Callable as a std::function is, also when `job` changes what it holds as it runs.
    template <class Job>
    struct Guarded {
        std::shared_ptr<Life> life;
        mutable Job job;
        template <class... Arguments>
        void operator()(Arguments&&... arguments) const {
            std::shared_lock running(life->running);
            if (!life->gone) job(std::forward<Arguments>(arguments)...);
        }
    };
    std::shared_ptr<Life> life_ = std::make_shared<Life>();
};
