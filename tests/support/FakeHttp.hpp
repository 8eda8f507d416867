#pragma once
#include "platform/net/Http.hpp"

#include <deque>
#include <mutex>
#include <vector>

// Keeps every request and hands out the answers the test queued, in order; once they are used
// up, `fallback`. No answer comes with the error "no answer" unless the test gave another.
// Safe to call from any thread.
class FakeHttp final : public Http {
public:
    Sent send(const Request& request) override {
        std::lock_guard lock(mutex_);
        sent_.push_back(request);
        if (queued_.empty()) return sentOf(fallback);
        auto sent = std::move(queued_.front());
        queued_.pop_front();
        return sent;
    }

    void queue(std::optional<Answer> answer) { push(sentOf(std::move(answer))); }
    // No answer, for the reason the transport gives.
    void fail(std::string error) { push({std::nullopt, std::move(error)}); }
    std::vector<Request> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }

    std::optional<Answer> fallback;

private:
    static Sent sentOf(std::optional<Answer> answer) {
        const bool none = !answer;
        return {std::move(answer), none ? "no answer" : ""};
    }
    void push(Sent sent) {
        std::lock_guard lock(mutex_);
        queued_.push_back(std::move(sent));
    }

    mutable std::mutex mutex_;
    std::deque<Sent> queued_;
    std::vector<Request> sent_;
};
