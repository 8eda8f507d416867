#pragma once
#include "platform/x11/Screen.hpp"

#include <map>

// Windows per process and one colour for every picture, set by the test.
class FakeScreen final : public Screen {
public:
    bool usable = true;
    std::map<std::int32_t, std::vector<Window>> byPid;
    bool failPixels = false;
    int grabs = 0;

    bool available() const override { return usable; }
    std::vector<Window> windows(std::int32_t pid) override { return byPid[pid]; }
    std::optional<Pixels> pixels(const Window& window) override {
        ++grabs;
        if (failPixels) return std::nullopt;
        Pixels out{int(window.width), int(window.height), {}};
        out.rgba.assign(std::size_t(out.width) * out.height * 4, 200);
        return out;
    }
};
