#pragma once
#include "core/health/HealthCount.hpp"
#include "core/ingest/CodexHistory.hpp"
#include "core/ingest/CrashGuard.hpp"
#include "core/ingest/ParseCounters.hpp"
#include "core/ingest/ReadPool.hpp"
#include "core/ingest/RecordParser.hpp"
#include "kit/redact/Redactor.hpp"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class Clock;
class Executor;
class FileEventStream;
class Log;
class Paths;
class Store;

// The driver of log ingestion. It finds the agents' log files under the roots, reads each from
// where it stopped (a position per file, with the file's inode and its last bytes, in the
// store's `files` table), hands every complete line to the file's parser and stores what comes
// back, redacted, together with the new position, in steps of bounded size and time, so that a
// kill loses at most one step and no read holds the store for long. It back-fills recent history
// at start, follows the file-event stream, reads a file at once when a hook names it, guards
// against records that crash the process, retries reads the store could not take, syncs Codex's
// databases and keeps the parse counters.
//
// Everything runs on the ingest queue, but for the decoding, parsing and redacting of lines,
// which a small pool of worker threads does for several files at once; the queue writes each
// file's pieces in turn, in the order the files were found, so the store ends as after reading
// them one by one. The public calls return at once. `driftNote` is the one reader from other
// threads. The queue must run no job of the ingester once it is destroyed.
class Ingest {
public:
    // How old a file first seen may be and still be read: three days.
    static constexpr double defaultBackfill = 259'200;
    // A file's lines are made ready in pieces of this many bytes or this long, whichever comes
    // first. With at most `ReadPool::maxReady` pieces made ahead for each file read at once,
    // this bounds memory.
    static constexpr std::uint64_t stepBytes = 1 << 20;
    static constexpr std::int64_t stepMs = 500;
    // A commit takes in the pieces ready, of one file after another, up to this many bytes of
    // lines or this long; it comes sooner when no piece is ready or another thread waits for the
    // store. Each commit costs a sync, which small files would otherwise pay one each. Without
    // worker threads a commit takes one piece.
    static constexpr std::uint64_t commitBytes = 8 << 20;
    static constexpr std::int64_t commitMs = 250;
    // A longer line is passed over as one bad record, never held whole.
    static constexpr std::size_t maxLineBytes = std::size_t(64) << 20;
    // A read the store could not take is tried again after 1 s, then twice as long each time.
    static constexpr double firstRetrySeconds = 1;
    static constexpr double maxRetrySeconds = 60;
    // Codex's history is read in slices of at most this long (or `stepBytes` of items), so that
    // a log's new lines wait for one slice at most, however large the history.
    static constexpr std::int64_t codexSliceMs = 100;
    // A pass over it that stopped short (the history locked, a statement failed, the store
    // refusing) is tried again after this long, then twice as long each time up to
    // `maxRetrySeconds`, until a pass ends.
    static constexpr double codexRetrySeconds = 1;
    // A commit's file events come before other readers see it (SQLite syncs the log first), so
    // the pass they begin may miss it: this long after Codex's last change, one more pass.
    static constexpr double codexSettleSeconds = 1;

    struct Layers {
        Store& store;
        Redactor redact;
        Executor& queue;  // "revedozovez.ingest" in the daemon
        const Clock& clock;
        Log& log;
        std::unique_ptr<FileEventStream> stream;  // delivering its batches on `queue`
        std::unique_ptr<CodexHistory> codexDB;
        ParserMaker parsers;
        std::vector<std::string> roots;  // `Ingest::roots(paths)` in the daemon
        // The file a run that died of a fault left (see CrashMark); taken away when read.
        std::string crashMark;
        // The worker threads that make lines ready (`Ingest::poolSize()` in the daemon); with
        // none the queue's thread does it.
        std::size_t workers = 0;
    };

    // One thread less than the cores, at most four.
    static std::size_t poolSize();

    // Loads the parse counters and what a crash left behind; reads and watches nothing yet.
    explicit Ingest(Layers layers);
    ~Ingest();
    Ingest(const Ingest&) = delete;
    Ingest& operator=(const Ingest&) = delete;

    // Claude Code's transcripts, the Claude desktop app's agent mode, Codex; in this order.
    static std::vector<std::string> roots(const Paths& paths);
    // Whether a path is a log file that this system reads (by its text alone).
    static bool wanted(std::string_view path);

    // Called on the queue after a scan, a batch of changes or a requested read stored events.
    // Set before `start`.
    std::function<void()> onChange;

    // Queues the back-fill scan and starts watching the roots; one that does not exist yet is
    // read, whole, once it appears. Called once.
    void start();
    // Reads a wanted file's new lines at once.
    void ingestNow(const std::string& path);
    // Forgets everything read and reads every root again: with `days`, files modified within
    // them from their start (older ones are marked read); without, every file whole. `done`
    // runs on the queue once the scan is over.
    void rescan(std::optional<int> days, std::function<void()> done);

    // Hands the parse counters over, leaving none (stored as "{}"); `done` runs on the queue.
    void takeHealth(std::function<void(Health::Counts)> done);
    // Merges counters back and stores them; `done` (may be empty) runs on the queue.
    void addHealth(Health::Counts counts, std::function<void()> done = {});
    // The drift note; never waits for the queue.
    std::optional<std::string> driftNote() const { return counters_.driftNote(); }
    // Empty while the log folders are watched; otherwise why they are not.
    std::string watchState() const;
    // Why Codex's history cannot be read, while that lasts; never waits for the queue.
    std::optional<std::string> codexFault() const { return codexDB_->fault(); }
    // Ends the read under way at its next line, committing what it has, and reads nothing more.
    // Callable from any thread.
    void stop() { stopping_ = true; }

private:
    // How far a file's unfinished last line was scanned for its line feed.
    struct Unfinished {
        std::uint64_t offset = 0;
        std::uint64_t inode = 0;
        std::uint64_t scanned = 0;
    };
    // Old history first seen, to be marked read up to its size by the next commit.
    struct Mark {
        std::string path;
        std::uint64_t size = 0;
        std::uint64_t inode = 0;
        std::string fingerprint;
    };

    void changed(const std::vector<std::string>& paths);
    void appeared(const std::string& root);
    static bool isCodexRoot(std::string_view root);
    static std::vector<std::string> logsUnder(const std::string& root);
    void scanAll(bool backfillAll);
    bool ingest(const std::vector<std::string>& paths, bool backfillAll);
    std::unique_ptr<FileRead> begin(const std::string& path, bool backfillAll);
    void passOver(const std::string& path);
    // Opens reads of the next files, the given number of reads at the front being over.
    using Refill = std::function<void(std::size_t over)>;
    bool writeStep(std::deque<std::unique_ptr<FileRead>>& open, const Refill& refill, bool backfillAll);
    // False when the step failed.
    bool write(FileRead& read, Piece& piece);
    void apply(FileRead& read, MadeLine& made);
    bool finish(FileRead& read);
    void failed(const std::string& path, bool backfillAll);
    void retryPending();
    // Begins a pass over Codex's history: at once when `whole` (the store's positions may be
    // gone), else after the pass under way, if any.
    void syncCodex(bool backfillAll, bool whole);
    struct CodexPass {
        bool backfillAll = false;
        double backfillSeconds = defaultBackfill;
    };
    void beginCodex(CodexPass pass);
    void codexSlice();
    void settleCodex();
    bool storeReplaced();
    void forgetReads();
    void checkParserVersion();
    // A store transaction that keeps the parse counts its writes brought; true when committed.
    bool commit(const std::function<void()>& writes);
    void changedIf(bool stored);

    Store& store_;
    Redactor redact_;
    Executor& queue_;
    const Clock& clock_;
    Log& log_;
    std::unique_ptr<CodexHistory> codexDB_;
    ParserMaker makeParser_;
    std::vector<std::string> roots_;
    double backfill_ = defaultBackfill;
    // Each file's parser between its reads.
    std::unordered_map<std::string, std::unique_ptr<RecordParser>> parsers_;
    std::unordered_map<std::string, Unfinished> unfinished_;
    std::vector<Mark> marks_;
    // Files whose read the store did not take, with their back-fill flag, and the retry's delay.
    std::map<std::string, bool> pending_;
    double retryDelay_ = firstRetrySeconds;
    bool retryQueued_ = false;
    // Files named like logs that are none, each said once.
    std::set<std::string> passedOver_;
    // The pass over Codex's history under way, and what was asked meanwhile.
    std::optional<CodexPass> codexPass_;
    bool codexAgain_ = false;
    bool codexRetryQueued_ = false;
    double codexRetryDelay_ = codexRetrySeconds;
    std::uint64_t codexChanges_ = 0;  // file-event batches that touched the history
    std::vector<std::function<void()>> codexDone_;  // rescans waiting for the pass's end
    std::uint64_t storeGeneration_;
    std::atomic<bool> stopping_ = false;
    ParseCounters counters_;
    CrashGuard guard_;
    ReadPool pool_;
    // Last, so that it stops before anything its batches use goes away.
    std::unique_ptr<FileEventStream> stream_;
};
