#include "core/ingest/CrashGuard.hpp"

#include "kit/store/Store.hpp"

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

CrashGuard::CrashGuard(Store& store, const std::optional<std::string>& mark) : store_(store) {
    const std::string skipped = store_.get(skippedKey).value_or("");
    for (std::size_t from = 0; from < skipped.size();) {
        const std::size_t end = std::min(skipped.find('\n', from), skipped.size());
        if (auto record = place(std::string_view(skipped).substr(from, end - from))) skipped_.insert(*record);
        from = end + 1;
    }
    if (const auto key = store_.get(inflightKey); const auto noted = key ? place(*key) : std::nullopt) {
        const auto tries = store_.get(triesKey);
        note_ = Note{noted->first, noted->second, tries ? integer<std::int64_t>(*tries).value_or(0) : 0};
    }
    // A mark that names no record (the fault came elsewhere) blames none.
    const auto crashed = mark ? place(*mark) : std::nullopt;
    if (!crashed) return;
    const bool again = note_ && note_->path == crashed->first && note_->at == crashed->second;
    note_ = Note{crashed->first, crashed->second, again ? note_->tries + 1 : 1};
    (void)store_.set(inflightKey, note_->path + "|" + std::to_string(note_->at));
    (void)store_.set(triesKey, std::to_string(note_->tries));
}

std::optional<std::uint64_t> CrashGuard::refused(const std::string& path) const {
    if (note_ && note_->path == path && note_->tries >= maxTries) return note_->at;
    return std::nullopt;
}

void CrashGuard::skip(const std::string& path, std::uint64_t at) {
    if (!skipped_.insert({path, at}).second) return;
    std::string list;
    for (const auto& [file, position] : skipped_) list += file + "|" + std::to_string(position) + "\n";
    (void)store_.set(skippedKey, list);
}

void CrashGuard::readTo(const std::string& path, std::uint64_t end) {
    if (!note_ || note_->path != path || note_->at >= end) return;
    // The count stays, as it was; only the note goes.
    note_.reset();
    (void)store_.set(inflightKey, std::nullopt);
}

std::set<std::uint64_t> CrashGuard::skipped(const std::string& path) const {
    std::set<std::uint64_t> positions;
    for (auto it = skipped_.lower_bound({path, 0}); it != skipped_.end() && it->first == path; ++it)
        positions.insert(it->second);
    return positions;
}
