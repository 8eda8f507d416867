#pragma once
#include "core/health/HealthCount.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// What the ingester asks of the reader of Codex's own SQLite history (`CodexDB` derives from
// this). The ingester owns it, sets `counted` once before the first sync, and calls `sync` on
// its queue only: at the end of every full scan and once per file-event batch that `touches`.
class CodexHistory {
public:
    // Per thread item: the thread's Codex version (absent when unknown) and the item's count.
    using Counted = std::function<void(const std::optional<std::string>& version, const Health::Count& count)>;

    virtual ~CodexHistory() = default;

    // Reads everything new into the store; true when it stored an item event or read a new
    // completed turn. A thread seen for the first time whose last update lies more than
    // `backfillSeconds` back is only marked as read, unless `backfillAll`.
    [[nodiscard]] virtual bool sync(bool backfillAll, double backfillSeconds) = 0;

    // Whether a changed path is one of Codex's database files (or their journals).
    static bool touches(std::string_view path) {
        return path.find("thread_history_") != std::string_view::npos ||
               path.find("/state_") != std::string_view::npos;
    }

    // The parse-counter hook; may be empty.
    Counted counted;
};
