#include "core/ingest/Ingest.hpp"

#include "kit/store/Store.hpp"
#include "kit/text/PathText.hpp"
#include "platform/Clock.hpp"
#include "platform/Log.hpp"
#include "platform/files/AtomicFile.hpp"
#include "platform/files/FileEventStream.hpp"
#include "platform/files/Paths.hpp"
#include "platform/process/Executor.hpp"

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>
#include <utility>

namespace {

// The generation of the parsers that the stored read positions belong to.
constexpr const char* parserVersion = "6";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

Health::Counts loadedCounts(Store& store) {
    auto text = store.get("health.counts");
    return text ? Health::decode(*text).value_or(Health::Counts{}) : Health::Counts{};
}

// What the crash mark a run left holds, taking it away; absent when there is none. It names a
// path and a position; anything larger (or no regular file) is no mark of ours, and names nothing.
std::optional<std::string> takeMark(const std::string& path, Log& log) {
    if (path.empty()) return std::nullopt;
    auto text = readRegularFile(path, 8192, log);
    if (std::remove(path.c_str()) != 0) return std::nullopt;
    return text.value_or("");
}

}  // namespace

Ingest::Ingest(Layers layers)
    : store_(layers.store),
      redact_(std::move(layers.redact)),
      queue_(layers.queue),
      clock_(layers.clock),
      log_(layers.log),
      codexDB_(std::move(layers.codexDB)),
      makeParser_(std::move(layers.parsers)),
      roots_(std::move(layers.roots)),
      storeGeneration_(store_.generation()),
      counters_(loadedCounts(store_)),
      guard_(store_, takeMark(layers.crashMark, layers.log)),
      // While a crash is noted, files are read one at a time in a fixed order: with workers, which
      // of two crashing records faults first is a race, and each crash would reset the other's count.
      pool_(guard_.noted() ? 0 : layers.workers,
            [this] {
                return std::make_unique<RecordMaker>(redact_, makeParser_, clock_,
                                                     RecordMaker::Limits{stepBytes, stepMs, maxLineBytes}, stopping_);
            },
            !layers.crashMark.empty()),
      stream_(std::move(layers.stream)) {
    codexDB_->commit = [this](const CodexHistory::Counts& counts, const std::function<void()>& writes) {
        return commit([&] {
            writes();
            for (const auto& [version, count] : counts) counters_.tally("codex " + version.value_or("unknown"), count);
        });
    };
}

Ingest::~Ingest() = default;

std::size_t Ingest::poolSize() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 5) - 1;
}

std::vector<std::string> Ingest::roots(const Paths& paths) {
    return {paths.home() + "/.claude/projects", paths.claudeDesktopDir() + "/local-agent-mode-sessions",
            paths.home() + "/.codex"};
}

bool Ingest::wanted(std::string_view path) {
    if (!path.ends_with(".jsonl")) return false;
    if (contains(path, "/subagents/workflows/") && path.ends_with("/journal.jsonl")) return false;
    if (contains(path, "/local-agent-mode-sessions/")) return contains(path, "/.claude/projects/");
    if (!contains(path, "/.codex/")) return true;
    return contains(path, "/.codex/sessions/") && basename(path).starts_with("rollout-");
}

void Ingest::start() {
    queue_.post([this] { scanAll(false); });
    auto filter = [](std::string_view path) { return wanted(path) || CodexHistory::touches(path); };
    // When watching fails the scans and requested reads still work; `watchState` says why.
    (void)stream_->start(
        roots_, filter, [this](std::vector<std::string> paths) { changed(paths); },
        [this](const std::string& root) { appeared(root); });
}

void Ingest::ingestNow(const std::string& path) {
    queue_.post([this, path] {
        if (!storeReplaced()) changedIf(wanted(path) && ingest({path}, false));
    });
}

void Ingest::rescan(std::optional<int> days, std::function<void()> done) {
    queue_.post([this, days, done = std::move(done)] {
        const double window = backfill_;
        if (days) backfill_ = *days * 86'400.0;
        // Events stay and merge with what is read again, so a rescan loses nothing still logged.
        (void)store_.forgetPositions();
        forgetReads();
        scanAll(!days);
        backfill_ = window;
        if (!done) return;
        if (codexPass_) codexDone_.push_back(std::move(done));
        else done();
    });
}

void Ingest::takeHealth(std::function<void(Health::Counts)> done) {
    queue_.post([this, done = std::move(done)] {
        auto taken = counters_.take();
        // Counts the store still holds stay with the ingester.
        if (!commit([] {})) taken.clear();
        done(std::move(taken));
    });
}

void Ingest::addHealth(Health::Counts counts, std::function<void()> done) {
    queue_.post([this, counts = std::move(counts), done = std::move(done)] {
        counters_.add(counts);
        (void)commit([] {});
        if (done) done();
    });
}

std::string Ingest::watchState() const { return stream_->state(); }

void Ingest::changed(const std::vector<std::string>& paths) {
    if (storeReplaced()) return;
    std::vector<std::string> logs;
    bool codexTouched = false;
    for (const auto& path : std::set<std::string>(paths.begin(), paths.end())) {
        if (wanted(path)) logs.push_back(path);
        codexTouched = codexTouched || CodexHistory::touches(path);
    }
    const bool stored = ingest(logs, false);
    if (codexTouched) {
        syncCodex(false, false);
        settleCodex();
    }
    changedIf(stored);
}

// A root made (or put back) while the process runs: everything in it came since, so its files and
// Codex's threads are read whole, the three-day window notwithstanding.
void Ingest::appeared(const std::string& root) {
    if (storeReplaced() || stopping_) return;
    const bool stored = ingest(logsUnder(root), true);
    if (isCodexRoot(root) && !stopping_) syncCodex(true, true);
    changedIf(stored);
}

bool Ingest::isCodexRoot(std::string_view root) { return root.ends_with("/.codex"); }

std::vector<std::string> Ingest::logsUnder(const std::string& root) {
    // Codex's databases at the top of its folder are the database reader's.
    const std::string folder = isCodexRoot(root) ? root + "/sessions" : root;
    std::vector<std::string> logs;
    std::error_code error;
    const auto options = std::filesystem::directory_options::skip_permission_denied;
    for (std::filesystem::recursive_directory_iterator it(folder, options, error), end; !error && it != end;
         it.increment(error)) {
        const std::string path = it->path().string();
        if (wanted(path)) logs.push_back(path);
    }
    return logs;
}

void Ingest::scanAll(bool backfillAll) {
    checkParserVersion();
    std::vector<std::string> logs;
    for (const auto& root : roots_) {
        if (stopping_) return;
        auto under = logsUnder(root);
        logs.insert(logs.end(), std::make_move_iterator(under.begin()), std::make_move_iterator(under.end()));
    }
    const bool stored = ingest(logs, backfillAll);
    if (stopping_) return;
    syncCodex(backfillAll, true);
    changedIf(stored);
}

void Ingest::syncCodex(bool backfillAll, bool whole) {
    if (codexPass_ && !whole) {
        codexAgain_ = true;
        return;
    }
    beginCodex({backfillAll, backfill_});
}

void Ingest::beginCodex(CodexPass pass) {
    const bool running = codexPass_.has_value();
    codexPass_ = pass;
    codexDB_->begin(pass.backfillAll, pass.backfillSeconds);
    if (!running) queue_.post([this] { codexSlice(); });
}

void Ingest::settleCodex() {
    queue_.postAfter(codexSettleSeconds, [this, change = ++codexChanges_] {
        if (!stopping_ && change == codexChanges_) syncCodex(false, false);
    });
}

// One slice per turn of the queue, so the logs' batches and requested reads come between.
void Ingest::codexSlice() {
    if (stopping_) return;
    // A new store: the pass its scan began reads everything into it.
    (void)storeReplaced();
    const auto slice = codexDB_->next({stepBytes, codexSliceMs, maxLineBytes});
    changedIf(slice.stored);
    if (slice.more) return queue_.post([this] { codexSlice(); });
    // A pass cut short is begun again as it was: what it did not read is still new to it.
    const CodexPass next = slice.retry ? *codexPass_ : CodexPass{false, backfill_};
    codexPass_.reset();
    if (!slice.retry) codexRetryDelay_ = codexRetrySeconds;
    if (std::exchange(codexAgain_, false)) {
        beginCodex(next);
    } else if (slice.retry && !codexRetryQueued_) {
        codexRetryQueued_ = true;
        queue_.postAfter(codexRetryDelay_, [this, next] {
            codexRetryQueued_ = false;
            if (!stopping_ && !codexPass_) beginCodex(next);
        });
        codexRetryDelay_ = std::min(codexRetryDelay_ * 2, maxRetrySeconds);
    }
    for (auto& done : std::exchange(codexDone_, {})) done();
}

// What the reads of the files kept in memory, for when they are all read again.
void Ingest::forgetReads() {
    parsers_.clear();
    unfinished_.clear();
    counters_.forgetFiles();
}

// A damaged store is replaced by a fresh one (see Store): everything read into it is read again.
bool Ingest::storeReplaced() {
    const std::uint64_t generation = store_.generation();
    if (generation == storeGeneration_) return false;
    storeGeneration_ = generation;
    forgetReads();
    pending_.clear();
    scanAll(false);
    return true;
}

void Ingest::checkParserVersion() {
    if (store_.get("parser.version") == parserVersion) return;
    // Positions read by another parser generation are forgotten: every file counts as first seen.
    store_.exec("DELETE FROM files");
    (void)store_.set("parser.version", parserVersion);
}

// The parse counts go in the transaction of the writes that counted them, with the positions
// or cursors of what was counted: however often the process is killed, what the store holds
// counts every line once.
bool Ingest::commit(const std::function<void()>& writes) {
    bool counted = false;
    const bool committed = store_.transaction([&] {
        writes();
        counted = counters_.dirty();
        if (counted) (void)store_.set("health.counts", counters_.stored());
    });
    if (counted) counters_.settle(committed);
    return committed;
}

void Ingest::changedIf(bool stored) {
    if (stored && onChange) onChange();
}
