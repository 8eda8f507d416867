#pragma once
#include "core/ingest/CodexHistory.hpp"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

// Counts passes and slices and answers with set results; `commit` can be called by the test.
class FakeCodexHistory final : public CodexHistory {
public:
    void begin(bool backfillAll, double backfillSeconds) override {
        ++syncs;
        lastBackfillAll = backfillAll;
        lastBackfillSeconds = backfillSeconds;
        slicesLeft = slicesPerPass;
    }
    Slice next(const Limits& limits) override {
        ++slices;
        lastLimits = limits;
        if (onSlice) onSlice();
        if (slicesLeft <= 0) return {};
        --slicesLeft;
        return {stores, slicesLeft > 0, slicesLeft == 0 && retries};
    }
    std::optional<std::string> fault() const override {
        std::lock_guard lock(faultLock_);
        return faultText;
    }
    void setFault(std::optional<std::string> text) {
        std::lock_guard lock(faultLock_);
        faultText = std::move(text);
    }

    std::atomic<int> syncs = 0;  // passes begun
    std::atomic<int> slices = 0;
    std::atomic<bool> lastBackfillAll = false;
    std::atomic<double> lastBackfillSeconds = 0;
    Limits lastLimits{};
    int slicesPerPass = 1;
    bool stores = false;   // what each slice answers
    bool retries = false;  // whether a pass ends asking to be tried again
    std::function<void()> onSlice;

private:
    int slicesLeft = 0;
    mutable std::mutex faultLock_;
    std::optional<std::string> faultText;
};
