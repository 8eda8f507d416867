// Reading one log file: from its stored position, complete lines only, one transaction per read.
#include "core/ingest/Ingest.hpp"

#include "kit/Store.hpp"
#include "platform/Clock.hpp"
#include "platform/Log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The new part of a file is read in pieces of this size, so a large back-fill never sits in
// memory whole; only a line longer than a piece is held whole.
constexpr std::size_t chunkSize = 1 << 20;
// How much of a file's start may be read to find its first record again after a restart.
constexpr std::size_t primeLimit = 1'048'576;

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

// Appends up to `size` bytes read at `at`; the number read, 0 at the end, negative on error.
ssize_t readAppend(int fd, std::uint64_t at, std::size_t size, std::string& buffer) {
    const std::size_t old = buffer.size();
    buffer.resize(old + size);
    ssize_t n;
    do n = ::pread(fd, buffer.data() + old, size, off_t(at));
    while (n < 0 && errno == EINTR);
    buffer.resize(old + std::size_t(std::max<ssize_t>(n, 0)));
    return n;
}

}  // namespace

struct Ingest::Read {
    std::int64_t records = 0;  // decoded records
    std::int64_t stored = 0;   // events written
};

bool Ingest::ingest(const std::string& path, bool backfillAll) {
    const auto info = infoOf(path);
    if (!info) return false;
    const auto saved = store_.offset(path);
    std::uint64_t start = 0;
    if (saved && saved->inode == info->inode && info->size >= saved->offset) {
        start = saved->offset;
    } else if (!saved && !backfillAll && clock_.nowMs() / 1000.0 - info->modified > backfill_) {
        // Old history first seen is marked read; what is appended later is read.
        (void)store_.setOffset(path, info->size, info->inode);
        return false;
    }
    if (start >= info->size) return false;
    OpenFile file(path);
    if (file.fd() < 0) return false;
    if (!guard_.enter(path, start)) {
        skip(path, start, info->size, info->inode);
        return false;
    }
    struct Leave {
        CrashGuard& guard;
        const std::string& path;
        ~Leave() { guard.leave(path); }
    } leave{guard_, path};
    if (start > 0 && !parsers_.contains(path)) prime(path, file.fd());
    return readLines(path, file.fd(), start, info->inode);
}

void Ingest::skip(const std::string& path, std::uint64_t start, std::uint64_t size, std::uint64_t inode) {
    log_.write("RevedOzovez: skipping " + path + " at " + std::to_string(start) + " after repeated crashes");
    counters_.skippedFile(path);
    (void)store_.setOffset(path, size, inode);
}

bool Ingest::readLines(const std::string& path, int fd, std::uint64_t start, std::uint64_t inode) {
    std::string buffer;          // bytes read and not yet cut into lines
    std::uint64_t next = start;  // the file position after `buffer`
    auto more = [&] {
        const ssize_t n = readAppend(fd, next, chunkSize, buffer);
        if (n > 0) next += std::uint64_t(n);
        return n > 0;
    };
    // Nothing is written until a complete line is there: a partial one waits for its rest.
    for (std::size_t searched = 0; buffer.find('\n', searched) == std::string::npos;) {
        searched = buffer.size();
        if (!more()) return false;
    }

    Read read;
    std::uint64_t consumed = start;  // everything before it has been handled
    const bool committed = store_.transaction([&] {
        do {
            const std::size_t last = buffer.rfind('\n');
            if (last == std::string::npos) continue;
            for (std::size_t from = 0; from <= last;) {
                const std::size_t end = buffer.find('\n', from);
                line(path, std::string_view(buffer).substr(from, end - from), consumed + from, read);
                from = end + 1;
            }
            consumed += last + 1;
            buffer.erase(0, last + 1);
        } while (more());
        (void)store_.setOffset(path, consumed, inode);
    });
    if (start == 0 && read.records >= 50 && read.stored == 0) counters_.silentFile();
    return committed && read.stored > 0;
}

void Ingest::prime(const std::string& path, int fd) {
    std::string head;
    if (readAppend(fd, 0, primeLimit, head) <= 0) return;
    const std::size_t end = head.find('\n');
    if (end == std::string::npos) return;
    const auto record = decodeRecord(std::string_view(head).substr(0, end));
    if (!record) return;
    try {
        (void)parse(path, *record);
        (void)counters_.whose(path, &*record);
    } catch (const std::exception& error) {
        log_.write("RevedOzovez: cannot read the first record of " + path + ": " + redact_(error.what()));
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
    // The store absorbs failed writes; a failed statement rolls the whole read back.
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
