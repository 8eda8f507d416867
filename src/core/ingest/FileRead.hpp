#pragma once
#include "core/ingest/LineReader.hpp"
#include "core/ingest/ParseCounters.hpp"
#include "core/ingest/RecordParser.hpp"
#include "kit/store/Store.hpp"
#include "platform/files/UniqueFd.hpp"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// What one line of a log file came to, ready for the store: its record parsed and redacted, or
// why it has none.
struct MadeLine {
    enum class What { parsed, bad, tooLong, failed, refused };
    What what = What::parsed;
    std::uint64_t at = 0;
    std::uint64_t size = 0;  // of a line too long
    // The parser's output, texts redacted; the events made ready for the store.
    std::vector<Event> drops;
    std::vector<Store::ReadyEvent> events;
    std::vector<ParseOut::Meta> meta;
    ParseCounters::Told told;
    std::optional<std::string> unknownKind;  // of a record that gave nothing, when its family knows none
    std::string failure;                     // redacted
};

// A run of consecutive lines made ready, written to the store in one step.
struct Piece {
    std::vector<MadeLine> lines;
    std::uint64_t end = 0;    // the position after its last line
    std::string fingerprint;  // of the bytes before `end`
    std::optional<ParseCounters::Told> restored;  // what a parser brought back told, first piece only
};

// One read of a log file from a position. The ingest queue sets it up and writes its pieces in
// order; one maker, on a worker thread or the queue's, reads and makes them in between.
struct FileRead {
    // `file` is the log opened, closed (false) when it is not a regular file.
    FileRead(std::string path, UniqueFd file);
    FileRead(const FileRead&) = delete;
    FileRead& operator=(const FileRead&) = delete;

    // Set on the ingest queue before the read is handed over.
    const std::string path;
    const UniqueFd file;
    std::uint64_t start = 0;
    std::uint64_t inode = 0;
    std::uint64_t scanned = 0;                   // see LineReader
    std::unique_ptr<RecordParser> parser;        // none: made at the first record, or brought back
    std::optional<std::uint64_t> refused;        // the position the crash guard refuses
    std::set<std::uint64_t> skipped;             // positions skipped earlier, left out of a bring-back

    // The maker's until the read is over.
    std::optional<LineReader> lines;
    bool anyLine = false;  // a complete line was found
    bool ended = false;    // read to the last complete line (not stopped)

    // The ingest queue's, as it writes the pieces.
    std::uint64_t committed = 0;  // the position committed
    std::uint64_t written = 0;    // after the last piece written in the open step, if any
    std::int64_t records = 0;     // decoded
    std::int64_t stored = 0;      // events committed
    std::int64_t storing = 0;     // events written in the open step
    bool storeRefused = false;    // a step with pieces of it did not commit

    // The pool's, under its lock.
    std::deque<Piece> ready;
    bool over = false;       // no more pieces come
    bool cancelled = false;  // the queue wants no more
};

// A fingerprint (FNV-1a, in hex) of the bytes just before `offset`, by which a later read tells
// whether they are still there; empty at the start of the file.
std::string fingerprintBefore(int fd, std::uint64_t offset);
