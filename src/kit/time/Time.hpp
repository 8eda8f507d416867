#pragma once
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A point in time: whole milliseconds since 1970-01-01T00:00:00Z (negative before), so that
// every date from the year 1 on fits.
struct Date {
    std::int64_t ms = 0;
    auto operator<=>(const Date&) const = default;
};

// ISO 8601 in UTC, the form every stored time uses. Written texts sort in time order.
namespace Time {

// 0001-01-01T00:00:00Z, the date of a time that does not parse.
inline constexpr Date distantPast{-62'135'596'800'000};

// "2025-03-01T08:15:30.123Z" or "2025-03-01T08:15:30Z"; the zone is "Z" or a signed "hh:mm".
// Fraction digits beyond the third are cut off.
std::optional<Date> parse(std::string_view text);
// Always three fraction digits and "Z", for example 2025-03-01T08:15:30.123Z.
std::string string(Date date);
// Epoch milliseconds; a fraction of a millisecond is cut off toward the past.
std::string string(double epochMs);

}  // namespace Time
