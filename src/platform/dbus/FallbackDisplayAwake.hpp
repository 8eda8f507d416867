#pragma once
#include "platform/dbus/DisplayAwake.hpp"

// The first of two ways that agrees to keep the display awake.
class FallbackDisplayAwake final : public DisplayAwake {
public:
    FallbackDisplayAwake(DisplayAwake& first, DisplayAwake& second) : ways_{&first, &second} {}

    bool hold(const std::string& who, const std::string& why) override {
        for (DisplayAwake* way : ways_)
            if (way->hold(who, why)) {
                holder_ = way;
                return true;
            }
        return false;
    }
    void release() override {
        if (holder_) holder_->release();
        holder_ = nullptr;
    }

private:
    DisplayAwake* ways_[2];
    DisplayAwake* holder_ = nullptr;
};
