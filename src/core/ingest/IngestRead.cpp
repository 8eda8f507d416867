// Reading one log file: from its stored position, complete lines only, in committed steps.
#include "core/ingest/Ingest.hpp"

#include "core/ingest/LineReader.hpp"
#include "kit/Store.hpp"
#include "platform/Clock.hpp"
#include "platform/Executor.hpp"
#include "platform/Log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

// How many bytes before a stored position make its fingerprint: enough to take in a whole line
// of most logs, whose last bytes alone are often the same from line to line.
constexpr std::uint64_t fingerprintSpan = 4096;

struct FileInfo {
    std::uint64_t size = 0;
    std::uint64_t inode = 0;
    double modified = 0;  // seconds since the epoch
};

std::optional<FileInfo> infoOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileInfo{std::uint64_t(st.st_size), std::uint64_t(st.st_ino),
                    double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9};
}

class OpenFile {
public:
    explicit OpenFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~OpenFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Up to `size` bytes at `at`; fewer at the end of the file, none on an error.
std::string bytesAt(int fd, std::uint64_t at, std::size_t size) {
    std::string bytes(size, '\0');
    ssize_t n;
    do n = ::pread(fd, bytes.data(), size, off_t(at));
    while (n < 0 && errno == EINTR);
    bytes.resize(std::size_t(std::max<ssize_t>(n, 0)));
    return bytes;
}

// A fingerprint (FNV-1a, in hex) of the bytes just before `offset`, by which a later read tells
// whether they are still there; empty at the start of the file.
std::string fingerprintBefore(int fd, std::uint64_t offset) {
    if (offset == 0) return {};
    const std::uint64_t size = std::min(offset, fingerprintSpan);
    std::uint64_t hash = 14695981039346656037ull;
    for (const char byte : bytesAt(fd, offset - size, std::size_t(size))) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

}  // namespace

struct Ingest::Read {
    std::int64_t records = 0;  // decoded records
    std::int64_t stored = 0;   // events written and committed
    bool failed = false;       // the store did not take a step
    bool finished = false;     // read to the last complete line
};

bool Ingest::ingest(const std::string& path, bool backfillAll) {
    if (stopping_) return false;
    const auto info = infoOf(path);
    if (!info) {
        pending_.erase(path);
        return false;
    }
    OpenFile file(path);
    if (file.fd() < 0) return false;
    const auto saved = store_.offset(path);
    std::uint64_t start = 0;
    if (saved && saved->inode == info->inode && info->size >= saved->offset) {
        start = saved->offset;
        // Rewritten in place: the bytes before the position changed, so its lines may have too.
        if (!saved->fingerprint.empty() && fingerprintBefore(file.fd(), start) != saved->fingerprint) {
            log_.write("RevedOzovez: " + path + " was rewritten; reading it again from its start");
            start = 0;
        }
    } else if (!saved && !backfillAll && clock_.nowMs() / 1000.0 - info->modified > backfill_) {
        // Old history first seen is marked read; what is appended later is read.
        if (!store_.setOffset(path, info->size, info->inode, fingerprintBefore(file.fd(), info->size)))
            failed(path, backfillAll);
        return false;
    }
    if (start >= info->size) {
        pending_.erase(path);
        return false;
    }
    // Read from its start, the file is a new log: its parser keeps nothing of the old one.
    if (start == 0) parsers_.erase(path);
    Read read;
    readLines(path, file.fd(), start, info->inode, read);
    if (read.failed) failed(path, backfillAll);
    else if (read.finished) pending_.erase(path);
    if (read.finished && start == 0 && read.records >= 50 && read.stored == 0) counters_.silentFile();
    return read.stored > 0;
}

void Ingest::readLines(const std::string& path, int fd, std::uint64_t start, std::uint64_t inode, Read& read) {
    const auto known = unfinished_.find(path);
    const bool resumes = known != unfinished_.end() && known->second.offset == start && known->second.inode == inode;
    LineReader lines(fd, start, resumes ? known->second.scanned : start, maxLineBytes);
    // Nothing is written until a complete line is there: a partial one waits for its rest.
    auto current = lines.next();
    if (!current) {
        unfinished_[path] = {start, inode, lines.scanned()};
        read.finished = !lines.failed();
        return;
    }
    unfinished_.erase(path);

    // After a crash in this file its records go one per step for a while, so that the crash
    // guard's note names the record that crashed.
    const auto crashed = guard_.crashedAt(path);
    const std::uint64_t carefulUntil = crashed ? *crashed + stepBytes : 0;
    struct Leave {
        CrashGuard& guard;
        ~Leave() { guard.leave(); }
    } leave{guard_};
    // Before the guard's note moves: a kill while the parser is brought back is no try of the
    // record at `start`.
    if (start > 0 && !parsers_.contains(path)) restoreParser(path, fd, start);
    bool admitted = guard_.enter(path, start);
    std::uint64_t consumed = start;
    auto noteNext = [&] {
        (void)store_.setOffset(path, consumed, inode, fingerprintBefore(fd, consumed));
        if (current) admitted = guard_.enter(path, current->at);
    };
    while (current && !stopping_) {
        if (!admitted) {
            const std::uint64_t at = current->at;
            consumed = current->end;
            current = lines.next();
            if (!store_.transaction(noteNext)) return void(read.failed = true);
            log_.write("RevedOzovez: skipping the record of " + path + " at " + std::to_string(at) +
                       " after repeated crashes");
            counters_.skippedFile(path);
            continue;
        }
        const bool careful = current->at < carefulUntil;
        const std::uint64_t stepStart = consumed;
        const std::int64_t began = clock_.monotonicMs();
        const std::int64_t storedBefore = read.stored;
        const bool committed = store_.transaction([&] {
            do {
                if (current->tooLong)
                    tooLong(path, current->at, current->end - current->at - 1);
                else
                    line(path, current->text, current->at, read);
                consumed = current->end;
                current = lines.next();
            } while (current && !careful && !stopping_ && consumed - stepStart < stepBytes &&
                     clock_.monotonicMs() - began < stepMs);
            noteNext();
        });
        if (!committed) {
            read.stored = storedBefore;
            read.failed = true;
            // It has seen the step the store refused; the retry brings it back as it was at the
            // committed position, or a token count's repeat would pass for new usage.
            parsers_.erase(path);
            return;
        }
    }
    if (!current) {
        // The bytes after the last line feed wait for their rest, scanned as far as they go.
        if (consumed < lines.scanned()) unfinished_[path] = {consumed, inode, lines.scanned()};
        read.finished = !lines.failed();
    }
}

void Ingest::tooLong(const std::string& path, std::uint64_t at, std::uint64_t size) {
    log_.write("RevedOzovez: skipping a line of " + std::to_string(size) + " bytes in " + path + " at " +
               std::to_string(at) + ": longer than " + std::to_string(maxLineBytes >> 20) + " MiB");
    counters_.badLine();
    counters_.tally(counters_.whose(path, nullptr), {0, 0, 1, {}});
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
    bool stored = false;
    for (const auto& [path, backfillAll] : std::map(pending_)) stored = ingest(path, backfillAll) || stored;
    if (pending_.empty()) retryDelay_ = firstRetrySeconds;
    saveHealthIfChanged();
    changedIf(stored);
}

// A parser made after a restart is fed the records before the read position, their output
// discarded, so that it remembers what it did when the read stopped (the session, the turn, its
// model, the tool calls under way) and what follows comes out as in one uninterrupted read.
// Records skipped after repeated crashes are left out, so a restart never crashes on them again.
void Ingest::restoreParser(const std::string& path, int fd, std::uint64_t until) {
    LineReader lines(fd, 0, 0, maxLineBytes);
    for (auto current = lines.next(); current && current->end <= until; current = lines.next()) {
        if (current->tooLong || guard_.skipped(path, current->at)) continue;
        const auto record = decode_(current->text);
        if (!record) continue;
        try {
            (void)parse(path, *record);
            (void)counters_.whose(path, &*record);
        } catch (...) {
            // Told when the record was first read.
        }
    }
}

void Ingest::line(const std::string& path, std::string_view text, std::uint64_t at, Read& read) {
    if (text.empty()) return;
    const auto record = decode_(text);
    if (!record) {
        counters_.badLine();
        counters_.tally(counters_.whose(path, nullptr), {0, 0, 1, {}});
        return;
    }
    ++read.records;
    // A record that breaks its parser counts as an error; the crash guard is for real crashes.
    std::string failure;
    try {
        store(path, *record, read);
        return;
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "unknown error";
    }
    log_.write("RevedOzovez: cannot read the record of " + path + " at " + std::to_string(at) + ": " +
               redact_(failure));
    counters_.tally(counters_.whose(path, nullptr), {0, 0, 1, {}});
}

void Ingest::store(const std::string& path, const nlohmann::json& record, Read& read) {
    const ParseOut out = parse(path, record);
    Health::Count count{1, std::int64_t(out.events.size()), 0, {}};
    if (out.events.empty() && out.meta.empty()) {
        const LogFamily family = familyOf(path);
        const std::string kind = kindOf(family, record);
        if (!knownKind(family, kind)) {
            counters_.unknownKind(kind);
            count.unknown[kind] = 1;
        }
    }
    counters_.tally(counters_.whose(path, &record), count);
    // The store absorbs failed writes; a failed statement rolls the whole step back.
    for (const auto& drop : out.drops) (void)store_.remove(drop);
    for (const auto& event : out.events) {
        (void)store_.upsert(redact_.event(event));
        ++read.stored;
    }
    for (const auto& meta : out.meta) {
        JSONMap fields;
        for (const auto& [key, value] : meta.fields) fields.emplace(key, redact_.json(value));
        (void)store_.mergeMeta(meta.session, fields);
    }
}

ParseOut Ingest::parse(const std::string& path, const nlohmann::json& record) {
    auto parser = parsers_.find(path);
    if (parser == parsers_.end()) {
        // Chosen once per file, by its path or else its first record.
        const bool codex = familyOf(path) == LogFamily::codex || record.contains("payload");
        parser = parsers_.emplace(path, makeParser_(codex ? LogFamily::codex : LogFamily::claude, path)).first;
    }
    return parser->second->feed(record);
}
