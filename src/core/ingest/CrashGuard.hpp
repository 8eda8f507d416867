#pragma once
#include <cstdint>
#include <optional>
#include <string>

class Store;

// Guards against a log record that crashes the process while it is parsed: before a file's new
// lines are parsed the store notes the file and position ("ingest.inflight", as path "|"
// position) with the attempt number ("ingest.tries"), and clears them after. A note left by a
// crash is loaded once, when the guard is made, and held until that file has been read again,
// so reads of other files in between do not reset its count; the fourth attempt at the same
// position is refused.
class CrashGuard {
public:
    static constexpr std::int64_t maxTries = 3;

    explicit CrashGuard(Store& store);

    // Before parsing `path` from `start`: false when this position has crashed `maxTries` times
    // (the note is then cleared and the caller skips the rest of the file).
    [[nodiscard]] bool enter(const std::string& path, std::uint64_t start);
    // After the read of `path` ended, whatever its outcome.
    void leave(const std::string& path);

private:
    struct Note {
        std::string key;
        std::int64_t tries = 0;
    };

    void write(const Note& note);
    void clear();

    Store& store_;
    std::optional<Note> leftover_;  // the note of the read that crashed the last run
};
