#pragma once
#include "platform/Http.hpp"

#include <deque>
#include <mutex>
#include <vector>

// Keeps every request and hands out the answers the test queued, in order; once they are used
// up, `fallback`. Safe to call from any thread.
class FakeHttp final : public Http {
public:
    std::optional<Answer> send(const Request& request) override {
        std::lock_guard lock(mutex_);
        sent_.push_back(request);
        if (queued_.empty()) return fallback;
        auto answer = std::move(queued_.front());
        queued_.pop_front();
        return answer;
    }

    void queue(std::optional<Answer> answer) {
        std::lock_guard lock(mutex_);
        queued_.push_back(std::move(answer));
    }
    std::vector<Request> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }

    std::optional<Answer> fallback;

private:
    mutable std::mutex mutex_;
    std::deque<std::optional<Answer>> queued_;
    std::vector<Request> sent_;
};
