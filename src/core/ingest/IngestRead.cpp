// Reading log files: each from its stored position, complete lines only, in committed steps; the
// lines made ready by the pool, every write here on the ingest queue.
#include "core/ingest/Ingest.hpp"

#include "kit/store/Store.hpp"
#include "platform/Clock.hpp"
#include "platform/Log.hpp"
#include "platform/files/AtomicFile.hpp"
#include "platform/process/CrashMark.hpp"
#include "platform/process/Executor.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <utility>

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

// The files in turn, each written in file order. The pool makes up to one more read than it has
// threads at once, each at most a few pieces ahead, so memory stays bounded however many files.
bool Ingest::ingest(const std::vector<std::string>& paths, bool backfillAll) {
    bool stored = false;
    std::deque<std::unique_ptr<FileRead>> open;  // the reads over at its front stay until committed
    auto next = paths.begin();
    const Refill refill = [&](std::size_t over) {
        while (open.size() - over <= pool_.threads() && next != paths.end() && !stopping_)
            if (auto read = begin(*next++, backfillAll)) {
                pool_.hand(*read);
                open.push_back(std::move(read));
            }
    };
    for (refill(0); !open.empty() || !marks_.empty(); refill(0)) {
        // The store is taken once there is something to write: no one waits on the workers.
        if (!open.empty()) pool_.wait(*open.front());
        stored = writeStep(open, refill, backfillAll) || stored;
    }
    return stored;
}

// Where the file's read starts, or nothing to read.
std::unique_ptr<FileRead> Ingest::begin(const std::string& path, bool backfillAll) {
    if (stopping_) return nullptr;
    // A FIFO or device named like a log is not even opened (opening some has effects of its own).
    OpenedFile opened = openRegular(path);
    // The size and inode of the file opened, not of one that replaced it in between.
    auto read = std::make_unique<FileRead>(path, std::move(opened.file));
    const int fd = read->file.get();
    const auto info = infoOf(fd);
    if (!info) {
        pending_.erase(path);
        if (opened.special) passOver(path);
        return nullptr;
    }
    const auto saved = store_.offset(path);
    std::uint64_t start = 0;
    if (saved && saved->inode == info->inode && info->size >= saved->offset) {
        start = saved->offset;
        // Rewritten in place: the bytes before the position changed, so its lines may have too.
        if (!saved->fingerprint.empty() && fingerprintBefore(fd, start) != saved->fingerprint) {
            log_.write("RevedOzovez: " + path + " was rewritten; reading it again from its start");
            start = 0;
        }
    } else if (!saved && !backfillAll && clock_.nowMs() / 1000.0 - info->modified > backfill_) {
        // Old history first seen is marked read, by the next commit; what is appended later is read.
        marks_.push_back({path, info->size, info->inode, fingerprintBefore(fd, info->size)});
        return nullptr;
    }
    if (start >= info->size) {
        pending_.erase(path);
        return nullptr;
    }
    read->start = read->committed = read->written = start;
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

// A FIFO, device or folder named like a log: never read, and said once.
void Ingest::passOver(const std::string& path) {
    if (!passedOver_.insert(path).second) return;
    log_.write("RevedOzovez: " + path + " is not a regular file; it is not read");
}

// One commit: the pieces ready, in file order, up to its bounds (see `commitBytes`), and the
// files marked read meanwhile. The reads it ends leave `open`, and so do those whose pieces the
// store refused; true when events were stored.
bool Ingest::writeStep(std::deque<std::unique_ptr<FileRead>>& open, const Refill& refill, bool backfillAll) {
    std::vector<FileRead*> written;  // with pieces in this step
    std::size_t over = 0;            // the reads at the front that are over
    std::vector<Mark> marks;
    const bool committed = commit([&] {
        const std::int64_t began = clock_.monotonicMs();
        std::uint64_t bytes = 0;
        while (over < open.size() && pool_.ready(*open[over])) {
            FileRead& read = *open[over];
            auto piece = pool_.take(read);
            if (!piece) {
                refill(++over);
                continue;
            }
            if (written.empty() || written.back() != &read) written.push_back(&read);
            bytes += piece->end - read.written;
            if (!write(read, *piece)) break;
            // Without threads the pieces are made here, inside the commit: one a commit, so that a
            // record that kills the process loses no piece before it (nor the crash guard's marks).
            if (pool_.threads() == 0) break;
            if (bytes >= commitBytes || clock_.monotonicMs() - began >= commitMs || store_.othersWaiting()) break;
        }
        marks = std::move(marks_);
        marks_.clear();
        for (const Mark& mark : marks) (void)store_.setOffset(mark.path, mark.size, mark.inode, mark.fingerprint);
    });
    CrashMark::clearNote();
    if (!committed) {
        // With those the body did not take, when the store would not even begin.
        std::move(marks_.begin(), marks_.end(), std::back_inserter(marks));
        marks_.clear();
        for (const Mark& mark : marks) failed(mark.path, backfillAll);
        // A store that would not even begin: the first read waits for the retry.
        if (written.empty() && over == 0 && !open.empty()) written.push_back(open.front().get());
    }
    for (FileRead* read : written) {
        if (committed) {
            read->committed = read->written;
            read->stored += read->storing;
        } else {
            // Its parser has seen what the store refused; the retry brings it back as it was at
            // the committed position, or a token count's repeat would pass for new usage.
            pool_.drop(*read);
            read->storeRefused = true;
        }
        read->storing = 0;
    }
    bool stored = false;
    std::deque<std::unique_ptr<FileRead>> left;
    for (std::size_t n = 0; n < open.size(); ++n) {
        FileRead& read = *open[n];
        if (read.storeRefused) {
            unfinished_.erase(read.path);
            failed(read.path, backfillAll);
            stored = read.stored > 0 || stored;
        } else if (n < over) {
            stored = finish(read) || stored;
        } else {
            left.push_back(std::move(open[n]));
        }
    }
    open = std::move(left);
    return stored;
}

bool Ingest::write(FileRead& read, Piece& piece) {
    if (piece.restored) (void)counters_.whose(read.path, &*piece.restored);
    for (auto& made : piece.lines) {
        CrashMark::note(read.path, made.at);
        apply(read, made);
    }
    CrashMark::clearNote();
    guard_.readTo(read.path, piece.end);
    read.written = piece.end;
    return store_.setOffset(read.path, piece.end, read.inode, piece.fingerprint);
}

// A read over, every piece of it committed: what the next read of its file starts from.
bool Ingest::finish(FileRead& read) {
    const std::string& path = read.path;
    bool finished = false;
    if (read.ended) {
        const LineReader& lines = *read.lines;
        // Nothing is written until a complete line is there: a partial one waits for its rest,
        // and the bytes after the last line feed are kept as scanned as far as they go.
        if (!read.anyLine || read.committed < lines.scanned())
            unfinished_[path] = {read.committed, read.inode, lines.scanned()};
        else
            unfinished_.erase(path);
        finished = !lines.failed();
    } else if (read.anyLine) {
        unfinished_.erase(path);
    }
    if (read.parser) parsers_[path] = std::move(read.parser);
    if (finished) pending_.erase(path);
    if (finished && read.start == 0 && read.records >= 50 && read.stored == 0) counters_.silentFile();
    return read.stored > 0;
}

void Ingest::apply(FileRead& read, MadeLine& made) {
    const std::string& path = read.path;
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
        ++read.records;
        log_.write("RevedOzovez: cannot read the record of " + path + " at " + std::to_string(made.at) + ": " +
                   made.failure);
        counters_.tally(counters_.whose(path, nullptr), {0, 0, 1, {}});
        return;
    case What::parsed:
        break;
    }
    ++read.records;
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
    read.storing += std::int64_t(made.events.size());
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
    changedIf(stored);
}
