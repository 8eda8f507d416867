#pragma once
#include "core/health/HealthCount.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the ingester asks of the reader of Codex's own SQLite history (`CodexDB` derives from
// this). The history is read in passes, each in slices of bounded time and size, so that the
// logs are read between them however large the history is. The ingester owns the reader, sets
// `commit` once before the first pass, begins a pass at the end of every full scan and for
// each file-event batch that `touches`, and asks for the slices one queue turn at a time.
class CodexHistory {
public:
    // Per thread item: the thread's Codex version (absent when unknown) and the item's count.
    using Counts = std::vector<std::pair<std::optional<std::string>, Health::Count>>;
    // Runs a slice's writes in one store transaction together with the parse counts of its
    // items, so that the counts are kept exactly when the cursors they count are; true when it
    // committed.
    using Commit = std::function<bool(const Counts& counts, const std::function<void()>& writes)>;

    struct Limits {
        std::uint64_t sliceBytes;    // of item JSON, after which a slice commits
        std::int64_t sliceMs;        // after which a slice commits
        std::uint64_t maxItemBytes;  // a longer item is passed over with a log line, never read
    };

    struct Slice {
        bool stored = false;  // an item event or a completed turn was stored
        bool more = false;    // the pass goes on: ask for the next slice
        bool retry = false;   // the pass stopped short (a lock, a failed statement, a store that refused): try again
    };

    virtual ~CodexHistory() = default;

    // Begins a pass over everything new, in place of one under way. A thread seen for the first
    // time whose last update lies more than `backfillSeconds` back is only marked as read,
    // unless `backfillAll`.
    virtual void begin(bool backfillAll, double backfillSeconds) = 0;
    // Reads on and commits what it read; a pass that is over (or none) gives a slice without
    // `more`.
    [[nodiscard]] virtual Slice next(const Limits& limits) = 0;
    // Why the history cannot be read, while that lasts. Any thread.
    virtual std::optional<std::string> fault() const = 0;

    // Whether a changed path is one of Codex's database files (or their journals).
    static bool touches(std::string_view path) {
        return path.find("thread_history_") != std::string_view::npos ||
               path.find("/state_") != std::string_view::npos;
    }

    // The ingester's; when empty, the writes go in a transaction of their own, uncounted.
    Commit commit;
};
