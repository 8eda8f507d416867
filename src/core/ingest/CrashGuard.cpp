#include "core/ingest/CrashGuard.hpp"

#include "kit/Store.hpp"

#include <charconv>

namespace {

constexpr const char* inflightKey = "ingest.inflight";
constexpr const char* triesKey = "ingest.tries";

template <typename Integer>
std::optional<Integer> integer(std::string_view text) {
    Integer value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

CrashGuard::CrashGuard(Store& store) : store_(store) {
    const auto key = store_.get(inflightKey);
    const std::size_t bar = key ? key->rfind('|') : std::string::npos;
    if (bar == std::string::npos) return;
    const auto at = integer<std::uint64_t>(std::string_view(*key).substr(bar + 1));
    if (!at) return;
    const auto tries = store_.get(triesKey);
    leftover_ = Note{key->substr(0, bar), *at, tries ? integer<std::int64_t>(*tries).value_or(0) : 0};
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
    if (tries > maxTries) return false;  // the attempt count stays, as it was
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
