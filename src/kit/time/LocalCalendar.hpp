#pragma once
#include "kit/time/Time.hpp"
#include "platform/Clock.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The user's local days, on ICU. Every local-day computation goes through one of these:
// day windows, day keys, "n days ago", weekday names and times of day.
//
// Day boundaries and day keys use the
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

    Date now() const;
    // The canonical id of the zone in use ("Etc/Unknown" for an unknown id).
    std::string zoneId() const;

    // The first instant of the local day holding `date` (local midnight, or the first valid
    // time after it where a zone skips midnight).
    Date startOfDay(Date date) const;
    // What the system reads as "the day of `date`": from its start for exactly 86,400 s, even
    // on a 23- or 25-hour day, so that every reader of a day sees the same events.
    struct Window {
        Date from;
        Date to;  // excluded
    };
    Window dayWindow(Date date) const;
    // The same local wall time `days` calendar days later (earlier when negative); not
    // days * 86,400 s. Absent when the calendar cannot form that date.
    std::optional<Date> addDays(Date date, int days) const;

    // "yyyy-MM-dd" of the local day holding `date`, Gregorian with ASCII digits.
    std::string dayKey(Date date) const;
    // Reads exactly "yyyy-MM-dd" naming a real date; gives the start of that local day.
    std::optional<Date> parseDayKey(std::string_view key) const;

    // Local hour of day, 0 to 23.
    int hourOfDay(Date date) const;
    // Pattern "EEEE": the full weekday name in the locale's language.
    std::string weekdayName(Date date) const;
    // Pattern "HH:mm": the 24-hour local time of day.
    std::string timeOfDay(Date date) const;
    // The locale's short time style: "2:30\u202fPM" in en_US, "14:30" in de_DE.
    std::string shortTime(Date date) const;
    // Pattern "MMM d": short month name and day of month.
    std::string monthDay(Date date) const;
    // A count in the locale's decimal style: "1,234" in en_US, "1.234" in de_DE; plain digits
    // when the locale cannot format it.
    std::string grouped(std::int64_t value) const;

private:
    struct Icu;
    const Clock& clock_;
    std::unique_ptr<Icu> icu_;
};
