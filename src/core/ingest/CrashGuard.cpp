#include "core/ingest/CrashGuard.hpp"

#include "kit/Store.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace {

constexpr const char* inflightKey = "ingest.inflight";
constexpr const char* triesKey = "ingest.tries";
constexpr const char* skippedKey = "ingest.skipped";

template <typename Integer>
std::optional<Integer> integer(std::string_view text) {
    Integer value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "path|position" at its last bar.
std::optional<std::pair<std::string, std::uint64_t>> place(std::string_view text) {
    const std::size_t bar = text.rfind('|');
    if (bar == std::string_view::npos) return std::nullopt;
    const auto at = integer<std::uint64_t>(text.substr(bar + 1));
    if (!at) return std::nullopt;
    return std::pair{std::string(text.substr(0, bar)), *at};
}

}  // namespace

CrashGuard::CrashGuard(Store& store, bool faulted) : store_(store) {
    const std::string skipped = store_.get(skippedKey).value_or("");
    for (std::size_t from = 0; from < skipped.size();) {
        const std::size_t end = std::min(skipped.find('\n', from), skipped.size());
        if (auto record = place(std::string_view(skipped).substr(from, end - from))) skipped_.insert(*record);
        from = end + 1;
    }
    const auto key = store_.get(inflightKey);
    const auto note = key ? place(*key) : std::nullopt;
    if (!note) return;
    if (!faulted) {
        clear();
        return;
    }
    const auto tries = store_.get(triesKey);
    leftover_ = Note{note->first, note->second, tries ? integer<std::int64_t>(*tries).value_or(0) : 0};
}

std::optional<std::uint64_t> CrashGuard::crashedAt(const std::string& path) const {
    if (leftover_ && leftover_->path == path) return leftover_->at;
    return std::nullopt;
}

bool CrashGuard::enter(const std::string& path, std::uint64_t at) {
    const bool again = leftover_ && leftover_->path == path && leftover_->at == at;
    const std::int64_t tries = again ? leftover_->tries + 1 : 1;
    // Reading on past the crash's position means the record there survived, or is skipped now.
    if (leftover_ && leftover_->path == path && leftover_->at <= at) leftover_.reset();
    if (tries > maxTries) {
        // The attempt count stays, as it was; the record is skipped for good.
        if (skipped_.insert({path, at}).second) {
            std::string list;
            for (const auto& [file, position] : skipped_) list += file + "|" + std::to_string(position) + "\n";
            (void)store_.set(skippedKey, list);
        }
        return false;
    }
    write({path, at, tries});
    return true;
}

void CrashGuard::leave() {
    // The note of a crash not yet retried goes back, so that a crash now still counts for it.
    if (leftover_)
        write(*leftover_);
    else
        clear();
}

void CrashGuard::write(const Note& note) {
    (void)store_.set(inflightKey, note.path + "|" + std::to_string(note.at));
    (void)store_.set(triesKey, std::to_string(note.tries));
}

void CrashGuard::clear() { (void)store_.set(inflightKey, std::nullopt); }
