#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>

class Store;

// Guards against a log record that crashes the process while it is parsed. Before lines are
// parsed from a position the store notes the file and position ("ingest.inflight", as path "|"
// position) with the attempt number ("ingest.tries"); each committed step of a read moves the
// note on with its position, and the note is cleared when the read ends. A note left by a run that
// died of a fault of its own (it leaves a mark, see CrashMark; a kill leaves none) is loaded once, when the guard is made, and held until that file has been read past it, so
// reads of other files in between do not reset its count. After a crash the file's records are
// read one at a time for a while, so that the note names the very record that crashed; the
// fourth attempt at one position is refused and only that record is skipped. The records
// skipped are kept ("ingest.skipped", a line of path "|" position each), so that a parser brought
// back after a restart is never fed them again.
class CrashGuard {
public:
    static constexpr std::int64_t maxTries = 3;

    // `faulted`: whether the last run died of a fault of its own. A note left by a run that was
    // killed or lost its power names no record at fault and is dropped.
    CrashGuard(Store& store, bool faulted);

    // Where the last run died while reading `path`, if it did.
    std::optional<std::uint64_t> crashedAt(const std::string& path) const;
    // Notes that `path` is read from `at`, in the caller's transaction if one is open: false when
    // this position crashed `maxTries` times (nothing is noted; the caller skips its record and
    // notes the position after it).
    [[nodiscard]] bool enter(const std::string& path, std::uint64_t at);
    // After a read ended, whatever its outcome.
    void leave();
    // Whether the record of `path` at `at` was skipped after repeated crashes.
    bool skipped(const std::string& path, std::uint64_t at) const { return skipped_.contains({path, at}); }

private:
    struct Note {
        std::string path;
        std::uint64_t at = 0;
        std::int64_t tries = 0;
    };

    void write(const Note& note);
    void clear();

    Store& store_;
    std::optional<Note> leftover_;  // the note of the read that crashed the last run
    std::set<std::pair<std::string, std::uint64_t>> skipped_;
};
