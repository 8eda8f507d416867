#include "kit/time/LocalCalendar.hpp"

#include <unicode/basictz.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/tztrans.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace {

// ICU's calendars reject instants beyond about 5.8 million years; keep inside them so that
// no input can make a calendar call fail.
constexpr int64_t kLimitMs = 180'000'000'000'000'000;

UDate toUDate(int64_t ms) { return double(std::clamp(ms, -kLimitMs, kLimitMs)); }

std::unique_ptr<icu::TimeZone> makeZone(std::string_view zoneId) {
    if (zoneId.empty()) return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
    return std::unique_ptr<icu::TimeZone>(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId)));
}

std::unique_ptr<icu::SimpleDateFormat> makeFormat(const char* pattern, const icu::Locale& locale,
                                                  const icu::TimeZone& zone) {
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(pattern), locale, status);
    if (U_FAILURE(status)) {  // a locale without data: the root locale's names still work
        status = U_ZERO_ERROR;
        format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(pattern),
                                                         icu::Locale::getRoot(), status);
    }
    format->setTimeZone(zone);
    return format;
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int digits(std::string_view text) {
    int value = 0;
    for (char c : text) value = value * 10 + (c - '0');
    return value;
}

}  // namespace

struct LocalCalendar::Icu {
    std::mutex lock;  // ICU calendars and formatters are not safe for concurrent use
    std::unique_ptr<icu::TimeZone> zone;
    std::unique_ptr<icu::GregorianCalendar> gregorian;
    std::unique_ptr<icu::SimpleDateFormat> weekday;
    std::unique_ptr<icu::SimpleDateFormat> hoursMinutes;
    std::unique_ptr<icu::SimpleDateFormat> monthAndDay;
    std::unique_ptr<icu::DateFormat> shortTime;
    std::unique_ptr<icu::NumberFormat> decimal;  // absent when the locale has no number data
    // "HH:mm" per local minute of the day, formatted once: the text depends on nothing else.
    std::array<std::optional<std::string>, 24 * 60> minuteTexts;

    // The offset last asked for and the span between the zone's transitions that holds it.
    struct Span {
        UDate from, to;  // to excluded
        int32_t offset;
    };
    std::optional<Span> span;

    // The zone's offset from UTC at `at`, in ms. The events of a day mostly share one span, so
    // the zone's tables are searched once for it.
    int32_t offsetAt(UDate at) {
        if (span && at >= span->from && at < span->to) return span->offset;
        int32_t raw = 0, dst = 0;
        UErrorCode status = U_ZERO_ERROR;
        zone->getOffset(at, false, raw, dst, status);
        if (U_FAILURE(status)) return 0;
        const auto* basic = dynamic_cast<const icu::BasicTimeZone*>(zone.get());
        if (!basic) return raw + dst;
        Span found{-INFINITY, INFINITY, raw + dst};
        icu::TimeZoneTransition transition;
        if (basic->getPreviousTransition(at, true, transition)) found.from = transition.getTime();
        if (basic->getNextTransition(at, false, transition)) found.to = transition.getTime();
        span = found;
        return found.offset;
    }

    // The local minute of the day at `ms` (0 to 1,439), from the zone's offset there: positioning
    // a calendar costs far more, and this is asked for every event of a day.
    int minuteOfDay(int64_t ms) {
        const UDate at = toUDate(ms);
        constexpr int64_t dayMs = 86'400'000;
        const int64_t local = int64_t(at) + offsetAt(at);
        return int(((local % dayMs + dayMs) % dayMs) / 60'000);
    }

    // Positions the Gregorian calendar at `ms`; callers hold `lock`.
    bool at(int64_t ms) {
        UErrorCode status = U_ZERO_ERROR;
        gregorian->setTime(toUDate(ms), status);
        return U_SUCCESS(status);
    }
    int field(UCalendarDateFields which) {
        UErrorCode status = U_ZERO_ERROR;
        int value = gregorian->get(which, status);
        return U_SUCCESS(status) ? value : 0;
    }
    std::optional<Date> time() {
        UErrorCode status = U_ZERO_ERROR;
        UDate date = gregorian->getTime(status);
        if (U_FAILURE(status)) return std::nullopt;
        return Date{int64_t(date)};
    }
    // The first instant of a Gregorian date (month from 0) in the zone.
    std::optional<Date> startOf(int year, int month, int day) {
        gregorian->clear();
        gregorian->set(UCAL_EXTENDED_YEAR, year);
        gregorian->set(UCAL_MONTH, month);
        gregorian->set(UCAL_DATE, day);
        return time();
    }
    // "yyyy-MM-dd" of the calendar's current position.
    std::string key() {
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", field(UCAL_EXTENDED_YEAR),
                      field(UCAL_MONTH) + 1, field(UCAL_DATE));
        return text;
    }
    std::string format(icu::DateFormat& format, Date date) {
        icu::UnicodeString out;
        return utf8(format.format(toUDate(date.ms), out));
    }
};

LocalCalendar::LocalCalendar(const Clock& clock, std::string_view zoneId, std::string_view localeId)
    : clock_(clock), icu_(std::make_unique<Icu>()) {
    icu_->zone = makeZone(zoneId);
    icu::Locale locale = localeId.empty() ? icu::Locale::getDefault()
                                          : icu::Locale(std::string(localeId).c_str());
    UErrorCode status = U_ZERO_ERROR;
    icu_->gregorian = std::make_unique<icu::GregorianCalendar>(*icu_->zone, icu::Locale::getRoot(), status);
    // Where a zone skips local midnight, the day starts at the first valid time after it.
    icu_->gregorian->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    icu_->weekday = makeFormat("EEEE", locale, *icu_->zone);
    icu_->hoursMinutes = makeFormat("HH:mm", locale, *icu_->zone);
    icu_->monthAndDay = makeFormat("MMM d", locale, *icu_->zone);
    icu_->shortTime.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    if (icu_->shortTime) icu_->shortTime->setTimeZone(*icu_->zone);
    else icu_->shortTime = makeFormat("HH:mm", locale, *icu_->zone);
    status = U_ZERO_ERROR;
    icu_->decimal.reset(icu::NumberFormat::createInstance(locale, UNUM_DECIMAL, status));
    if (U_FAILURE(status)) icu_->decimal.reset();
}

LocalCalendar::~LocalCalendar() = default;

Date LocalCalendar::now() const { return Date{clock_.nowMs()}; }

std::string LocalCalendar::zoneId() const {
    icu::UnicodeString id;
    return utf8(icu_->zone->getID(id));
}

Date LocalCalendar::startOfDay(Date date) const {
    std::lock_guard guard(icu_->lock);
    if (!icu_->at(date.ms)) return date;
    auto start =
        icu_->startOf(icu_->field(UCAL_EXTENDED_YEAR), icu_->field(UCAL_MONTH), icu_->field(UCAL_DATE));
    return start.value_or(date);
}

LocalCalendar::Window LocalCalendar::dayWindow(Date date) const {
    Date from = startOfDay(date);
    return {from, Date{from.ms + 86'400'000}};
}

std::optional<Date> LocalCalendar::addDays(Date date, int days) const {
    std::lock_guard guard(icu_->lock);
    if (!icu_->at(date.ms)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    icu_->gregorian->add(UCAL_DATE, days, status);
    if (U_FAILURE(status)) return std::nullopt;
    return icu_->time();
}

std::string LocalCalendar::dayKey(Date date) const {
    std::lock_guard guard(icu_->lock);
    icu_->at(date.ms);
    return icu_->key();
}

std::optional<Date> LocalCalendar::parseDayKey(std::string_view key) const {
    if (key.size() != 10 || key[4] != '-' || key[7] != '-') return std::nullopt;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!isDigit(key[i])) return std::nullopt;
    std::lock_guard guard(icu_->lock);
    auto start = icu_->startOf(digits(key.substr(0, 4)), digits(key.substr(5, 2)) - 1,
                               digits(key.substr(8, 2)));
    // The calendar rolls 2025-02-30 over into March; only a date that reads back the same is one.
    if (!start || icu_->key() != key) return std::nullopt;
    return start;
}

int LocalCalendar::hourOfDay(Date date) const {
    std::lock_guard guard(icu_->lock);
    return icu_->minuteOfDay(date.ms) / 60;
}

std::string LocalCalendar::weekdayName(Date date) const {
    std::lock_guard guard(icu_->lock);
    return icu_->format(*icu_->weekday, date);
}

std::string LocalCalendar::timeOfDay(Date date) const {
    std::lock_guard guard(icu_->lock);
    std::optional<std::string>& text = icu_->minuteTexts[std::size_t(icu_->minuteOfDay(date.ms))];
    if (!text) text = icu_->format(*icu_->hoursMinutes, date);
    return *text;
}

std::string LocalCalendar::shortTime(Date date) const {
    std::lock_guard guard(icu_->lock);
    return icu_->format(*icu_->shortTime, date);
}

std::string LocalCalendar::monthDay(Date date) const {
    std::lock_guard guard(icu_->lock);
    return icu_->format(*icu_->monthAndDay, date);
}

std::string LocalCalendar::grouped(std::int64_t value) const {
    std::lock_guard guard(icu_->lock);
    if (!icu_->decimal) return std::to_string(value);
    icu::UnicodeString out;
    icu_->decimal->format(value, out);
    return out.isEmpty() ? std::to_string(value) : utf8(out);
}
