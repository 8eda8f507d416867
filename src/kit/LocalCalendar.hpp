#pragma once
#include "platform/Clock.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The user's local days, on ICU. Every local-day computation goes through one of these:
// day windows, day keys, "n days ago", weekday names and times of day.
//
// Instants are epoch milliseconds, as Clock gives them. Day boundaries and day keys use the
// Gregorian calendar in the chosen time zone; the display texts (weekday, time of day, month
// and day) use the chosen locale, its digits and its calendar.
//
// Safe to share between threads: calls are serialised inside.
class LocalCalendar {
public:
    // zoneId: an IANA zone such as "Europe/Berlin"; empty means the system's zone (TZ, else
    // /etc/localtime); an unknown id means UTC. localeId: an ICU locale such as "de_DE";
    // empty means the process's locale (LANG and LC_*).
    explicit LocalCalendar(const Clock& clock, std::string_view zoneId = {},
                           std::string_view localeId = {});
    ~LocalCalendar();
    LocalCalendar(const LocalCalendar&) = delete;
    LocalCalendar& operator=(const LocalCalendar&) = delete;

    int64_t nowMs() const;
    // The canonical id of the zone in use ("Etc/Unknown" for an unknown id).
    std::string zoneId() const;

    // The first instant of the local day holding `ms` (local midnight, or the first valid
    // time after it where a zone skips midnight).
    int64_t startOfDay(int64_t ms) const;
    // The same local wall time `days` calendar days later (earlier when negative); not
    // days * 86,400 s. Absent when the calendar cannot form that date.
    std::optional<int64_t> addDays(int64_t ms, int days) const;

    // "yyyy-MM-dd" of the local day holding `ms`, Gregorian with ASCII digits.
    std::string dayKey(int64_t ms) const;
    // Reads exactly "yyyy-MM-dd" naming a real date; gives the start of that local day.
    std::optional<int64_t> parseDayKey(std::string_view key) const;

    // Local hour of day, 0 to 23.
    int hourOfDay(int64_t ms) const;
    // Pattern "EEEE": the full weekday name in the locale's language.
    std::string weekdayName(int64_t ms) const;
    // Pattern "HH:mm": the 24-hour local time of day.
    std::string timeOfDay(int64_t ms) const;
    // Pattern "MMM d": short month name and day of month.
    std::string monthDay(int64_t ms) const;

private:
    struct Icu;
    const Clock& clock_;
    std::unique_ptr<Icu> icu_;
};
