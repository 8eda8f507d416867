#pragma once
#include "core/ingest/CodexHistory.hpp"

#include <atomic>

// Counts syncs and answers with a set result; `counted` can be called by the test.
class FakeCodexHistory final : public CodexHistory {
public:
    bool sync(bool backfillAll, double backfillSeconds) override {
        ++syncs;
        lastBackfillAll = backfillAll;
        lastBackfillSeconds = backfillSeconds;
        return stores;
    }

    std::atomic<int> syncs = 0;
    std::atomic<bool> lastBackfillAll = false;
    std::atomic<double> lastBackfillSeconds = 0;
    std::atomic<bool> stores = false;  // what sync answers
};
