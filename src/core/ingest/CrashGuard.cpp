#include "core/ingest/CrashGuard.hpp"

#include "kit/Store.hpp"

#include <charconv>

namespace {

constexpr const char* inflightKey = "ingest.inflight";
constexpr const char* triesKey = "ingest.tries";

std::string keyOf(const std::string& path, std::uint64_t start) { return path + "|" + std::to_string(start); }

// Whether `key` is path "|" some position.
bool isKeyOf(const std::string& key, const std::string& path) {
    if (key.size() <= path.size() + 1 || !key.starts_with(path) || key[path.size()] != '|') return false;
    return key.find_first_not_of("0123456789", path.size() + 1) == std::string::npos;
}

std::int64_t integerOr0(const std::optional<std::string>& text) {
    std::int64_t value = 0;
    if (!text) return 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    return error == std::errc() && end == text->data() + text->size() ? value : 0;
}

}  // namespace

CrashGuard::CrashGuard(Store& store) : store_(store) {
    if (auto key = store_.get(inflightKey)) leftover_ = Note{*key, integerOr0(store_.get(triesKey))};
}

bool CrashGuard::enter(const std::string& path, std::uint64_t start) {
    const std::string key = keyOf(path, start);
    const std::int64_t tries = leftover_ && leftover_->key == key ? leftover_->tries + 1 : 1;
    if (tries > maxTries) {
        leftover_.reset();
        (void)store_.set(inflightKey, std::nullopt);  // the attempt count stays, as it was
        return false;
    }
    write({key, tries});
    return true;
}

void CrashGuard::leave(const std::string& path) {
    if (leftover_ && isKeyOf(leftover_->key, path)) leftover_.reset();
    // The note of a crash not yet retried goes back, so that a crash now still counts for it.
    if (leftover_)
        write(*leftover_);
    else
        clear();
}

void CrashGuard::write(const Note& note) {
    (void)store_.set(inflightKey, note.key);
    (void)store_.set(triesKey, std::to_string(note.tries));
}

void CrashGuard::clear() { (void)store_.set(inflightKey, std::nullopt); }

