#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace Health {

// The parse counters of one source-version key ("claude-code 2.0.14", "codex unknown").
struct Count {
    // A count keeps at most this many distinct unknown kinds; later new kinds go under "*".
    static constexpr std::size_t maxKinds = 50;

    std::int64_t records = 0;  // decoded records (Codex database: thread items)
    std::int64_t events = 0;   // events made from them
    std::int64_t errors = 0;   // lines or items that were not JSON objects
    std::map<std::string, std::int64_t, std::less<>> unknown;  // unrecognised record kinds

    bool operator==(const Count&) const = default;

    // Adds `other` in, keeping the kind cap. Sums stop at the 64-bit limits, so a damaged
    // stored count cannot overflow.
    void add(const Count& other);
};

// a + b, held at the 64-bit limits.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b);

// Counts by source-version key.
using Counts = std::map<std::string, Count, std::less<>>;

// The stored form: an object of keys to {"records", "events", "errors", "unknown"}.
std::string encode(const Counts& counts);
// Absent when the text is not such an object or any count lacks one of the four keys.
std::optional<Counts> decode(std::string_view text);

}  // namespace Health
