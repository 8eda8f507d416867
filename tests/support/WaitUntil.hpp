#pragma once
#include <chrono>
#include <functional>
#include <thread>

// The bound of a step of a desktop or end-to-end test, which may take long on a machine loaded
// far beyond its cores; only a failing test waits that long.
inline constexpr std::chrono::seconds loadedWait{90};

// Polls `condition` until it holds or `timeout` has passed; whether it held. Tests wait for a
// state this way, never for a fixed time.
inline bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = loadedWait) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
