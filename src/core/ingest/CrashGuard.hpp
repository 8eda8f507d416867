#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>

class Store;

// Guards against a log record that crashes the process while it is read. Whichever thread reads
// or writes a record names it in its crash-mark note (see CrashMark) as path "|" position, so a
// run that dies of a fault leaves the very record behind (a kill or a power cut leaves no mark
// and blames none). The next start counts that crash against the record in the store
// ("ingest.inflight", the record, and "ingest.tries", its crashes in a row); the note stays
// until the record's file is read past it, whatever else is read in between. After `maxTries`
// crashes the record is refused and only it is skipped. The records skipped are kept
// ("ingest.skipped", a line of path "|" position each), so that a parser brought back after a
// restart is never fed them again.
class CrashGuard {
public:
    static constexpr std::int64_t maxTries = 3;

    // `mark`: what the last run's crash mark held; absent when it left none.
    CrashGuard(Store& store, const std::optional<std::string>& mark);

    // The position in `path` whose record has crashed `maxTries` times, if one has.
    std::optional<std::uint64_t> refused(const std::string& path) const;
    // Keeps a refused record as skipped, in the caller's transaction if one is open.
    void skip(const std::string& path, std::uint64_t at);
    // The file was read up to `end`: a crash note before it is over (the record survived or was
    // skipped), in the caller's transaction.
    void readTo(const std::string& path, std::uint64_t end);
    // The records of `path` skipped after repeated crashes.
    std::set<std::uint64_t> skipped(const std::string& path) const;
    // Whether a crash note is held (a record crashed and its file is not yet read past it).
    bool noted() const { return note_.has_value(); }

private:
    struct Note {
        std::string path;
        std::uint64_t at = 0;
        std::int64_t tries = 0;
    };

    Store& store_;
    std::optional<Note> note_;  // the record the last crashes named
    std::set<std::pair<std::string, std::uint64_t>> skipped_;
};
