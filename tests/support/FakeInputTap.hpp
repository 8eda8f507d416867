#pragma once
#include "platform/x11/InputTap.hpp"

#include <atomic>

// A tap the test feeds through `sink`; `refuse` makes start fail.
class FakeInputTap final : public InputTap {
public:
    std::atomic<bool> usable{true};
    bool refuse = false;
    int starts = 0;
    Sink sink;

    bool available() const override { return usable; }
    bool start(Sink given) override {
        ++starts;
        if (refuse) return false;
        sink = std::move(given);
        return true;
    }
};
