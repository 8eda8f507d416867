// Reading log files: each from its stored position, complete lines only, in committed steps; the
// lines made ready by the pool, every write here on the ingest queue.
#include "core/ingest/Ingest.hpp"

#include "kit/store/Store.hpp"
#include "platform/Clock.hpp"
#include "platform/CrashMark.hpp"
#include "platform/Executor.hpp"
#include "platform/Log.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <deque>

namespace {

struct FileInfo {
    std::uint64_t size = 0;
    std::uint64_t inode = 0;
    double modified = 0;  // seconds since the epoch
};

std::optional<FileInfo> infoOf(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileInfo{std::uint64_t(st.st_size), std::uint64_t(st.st_ino),
                    double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9};
}

}  // namespace

// The files in turn: the pool makes up to one more read than it has threads ahead of the one
// being written, each at most a few steps ahead, so memory stays bounded however many files.
bool Ingest::ingest(const std::vector<std::string>& paths, bool backfillAll) {
    bool stored = false;
    std::deque<std::unique_ptr<FileRead>> open;
    auto next = paths.begin();
    for (;;) {
        while (open.size() <= pool_.threads() && next != paths.end() && !stopping_)
            if (auto read = begin(*next++, backfillAll)) {
                pool_.hand(*read);
                open.push_back(std::move(read));
            }
        if (open.empty()) return stored;
        stored = write(*open.front(), backfillAll) || stored;
        open.pop_front();
    }
}

// Where the file's read starts, or nothing to read.
std::unique_ptr<FileRead> Ingest::begin(const std::string& path, bool backfillAll) {
    if (stopping_) return nullptr;
    // The size and inode of the file opened, not of one that replaced it in between.
    auto read = std::make_unique<FileRead>(path);
    const auto info = infoOf(read->fd);
    if (!info) {
        pending_.erase(path);
        return nullptr;
    }
    const auto saved = store_.offset(path);
    std::uint64_t start = 0;
    if (saved && saved->inode == info->inode && info->size >= saved->offset) {
        start = saved->offset;
        // Rewritten in place: the bytes before the position changed, so its lines may have too.
        if (!saved->fingerprint.empty() && fingerprintBefore(read->fd, start) != saved->fingerprint) {
            log_.write("RevedOzovez: " + path + " was rewritten; reading it again from its start");
            start = 0;
        }
    } else if (!saved && !backfillAll && clock_.nowMs() / 1000.0 - info->modified > backfill_) {
        // Old history first seen is marked read; what is appended later is read.
        if (!store_.setOffset(path, info->size, info->inode, fingerprintBefore(read->fd, info->size)))
            failed(path, backfillAll);
        return nullptr;
    }
    if (start >= info->size) {
        pending_.erase(path);
        return nullptr;
    }
    read->start = start;
    read->inode = info->inode;
    const auto known = unfinished_.find(path);
    const bool resumes = known != unfinished_.end() && known->second.offset == start && known->second.inode == info->inode;
    read->scanned = resumes ? known->second.scanned : start;
    // Read from its start, the file is a new log: its parser keeps nothing of the old one.
    if (auto parser = parsers_.extract(path); parser && start > 0) read->parser = std::move(parser.mapped());
    read->refused = guard_.refused(path);
    read->skipped = guard_.skipped(path);
    return read;
}

// Writes the read's pieces as they come, a step each; true when events were stored.
bool Ingest::write(FileRead& read, bool backfillAll) {
    const std::string& path = read.path;
    std::int64_t records = 0;  // decoded records
    std::int64_t stored = 0;   // events written and committed
    bool failed = false;       // the store did not take a step
    std::uint64_t consumed = read.start;
    while (auto piece = pool_.take(read)) {
        if (piece->restored) (void)counters_.whose(path, &*piece->restored);
        const std::int64_t storedBefore = stored;
        const bool committed = store_.transaction([&] {
            for (auto& made : piece->lines) {
                CrashMark::note(path, made.at);
                apply(path, made, records, stored);
            }
            CrashMark::clearNote();
            guard_.readTo(path, piece->end);
            (void)store_.setOffset(path, piece->end, read.inode, piece->fingerprint);
        });
        CrashMark::clearNote();
        if (!committed) {
            stored = storedBefore;
            failed = true;
            // Its parser has seen what the store refused; the retry brings it back as it was at
            // the committed position, or a token count's repeat would pass for new usage.
            pool_.drop(read);
            break;
        }
        consumed = piece->end;
    }
    bool finished = false;
    if (failed) {
        unfinished_.erase(path);
    } else if (read.ended) {
        const LineReader& lines = *read.lines;
        // Nothing is written until a complete line is there: a partial one waits for its rest,
        // and the bytes after the last line feed are kept as scanned as far as they go.
        if (!read.anyLine || consumed < lines.scanned())
            unfinished_[path] = {consumed, read.inode, lines.scanned()};
        else
            unfinished_.erase(path);
        finished = !lines.failed();
    } else if (read.anyLine) {
        unfinished_.erase(path);
    }
    if (!failed && read.parser) parsers_[path] = std::move(read.parser);
    if (failed) this->failed(path, backfillAll);
    else if (finished) pending_.erase(path);
    if (finished && read.start == 0 && records >= 50 && stored == 0) counters_.silentFile();
    return stored > 0;
}

void Ingest::apply(const std::string& path, MadeLine& made, std::int64_t& records, std::int64_t& stored) {
    using What = MadeLine::What;
    switch (made.what) {
    case What::refused:
        guard_.skip(path, made.at);
        log_.write("RevedOzovez: skipping the record of " + path + " at " + std::to_string(made.at) +
                   " after repeated crashes");
        counters_.skippedFile(path);
        return;
    case What::tooLong:
        log_.write("RevedOzovez: skipping a line of " + std::to_string(made.size) + " bytes in " + path + " at " +
                   std::to_string(made.at) + ": longer than " + std::to_string(maxLineBytes >> 20) + " MiB");
        counters_.badLine(path);
        return;
    case What::bad:
        counters_.badLine(path);
        return;
    case What::failed:
        ++records;
        log_.write("RevedOzovez: cannot read the record of " + path + " at " + std::to_string(made.at) + ": " +
                   made.failure);
        counters_.tally(counters_.whose(path, nullptr), {0, 0, 1, {}});
        return;
    case What::parsed:
        break;
    }
    ++records;
    Health::Count count{1, std::int64_t(made.events.size()), 0, {}};
    if (made.unknownKind) {
        counters_.unknownKind(*made.unknownKind);
        count.unknown[*made.unknownKind] = 1;
    }
    counters_.tally(counters_.whose(path, &made.told), count);
    // The store absorbs failed writes; a failed statement rolls the whole step back.
    for (const auto& drop : made.drops) (void)store_.remove(drop);
    for (auto& event : made.events) (void)store_.upsert(std::move(event));
    for (const auto& meta : made.meta) (void)store_.mergeMeta(meta.session, meta.fields);
    stored += std::int64_t(made.events.size());
}

void Ingest::failed(const std::string& path, bool backfillAll) {
    pending_[path] = pending_[path] || backfillAll;
    if (retryQueued_ || stopping_) return;
    retryQueued_ = true;
    queue_.postAfter(retryDelay_, [this] {
        retryQueued_ = false;
        retryPending();
    });
    retryDelay_ = std::min(retryDelay_ * 2, maxRetrySeconds);
}

void Ingest::retryPending() {
    if (stopping_ || storeReplaced()) return;
    std::vector<std::string> paths[2];  // without and with the whole back-fill
    for (const auto& [path, backfillAll] : pending_) paths[backfillAll].push_back(path);
    bool stored = ingest(paths[0], false);
    stored = ingest(paths[1], true) || stored;
    if (pending_.empty()) retryDelay_ = firstRetrySeconds;
    saveHealthIfChanged();
    changedIf(stored);
}
