#include "kit/time/LocalCalendar.hpp"

#include "FakeClock.hpp"

#include <gtest/gtest.h>
#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <chrono>
#include <memory>

namespace {

using namespace std::chrono;

Date utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0) {
    sys_days date{year{y} / month{mo} / day{d}};
    return Date{duration_cast<milliseconds>((date + hours{h} + minutes{mi}).time_since_epoch()).count()};
}

Date plus(Date date, int64_t ms) { return Date{date.ms + ms}; }

constexpr int64_t kDayMs = 86'400'000;

TEST(LocalCalendar, BerlinDayOfTheAutumnClockChangeHas25Hours) {
    FakeClock clock;
    LocalCalendar berlin(clock, "Europe/Berlin", "en_US");
    Date noon = utc(2025, 10, 26, 11);
    Date start = berlin.startOfDay(noon);
    EXPECT_EQ(start, utc(2025, 10, 25, 22));  // midnight in summer time, UTC+2
    EXPECT_EQ(berlin.addDays(start, 1), utc(2025, 10, 26, 23));  // next midnight, UTC+1
    // The day's window is a fixed 86,400 s: it ends at 23:00 local, still inside that day.
    EXPECT_EQ(berlin.dayWindow(noon).from, start);
    EXPECT_EQ(berlin.dayWindow(noon).to, utc(2025, 10, 26, 22));
    EXPECT_EQ(berlin.dayKey(plus(start, kDayMs)), "2025-10-26");
    EXPECT_EQ(berlin.timeOfDay(plus(start, kDayMs)), "23:00");
    EXPECT_EQ(berlin.dayKey(start), "2025-10-26");
    EXPECT_EQ(berlin.dayKey(plus(start, -1)), "2025-10-25");
}

TEST(LocalCalendar, BerlinSpringDayHas23Hours) {
    FakeClock clock;
    LocalCalendar berlin(clock, "Europe/Berlin", "en_US");
    Date start = berlin.startOfDay(utc(2025, 3, 30, 12));
    EXPECT_EQ(start, utc(2025, 3, 29, 23));
    EXPECT_EQ(berlin.addDays(start, 1), utc(2025, 3, 30, 22));
    EXPECT_EQ(berlin.addDays(utc(2025, 3, 31, 10), -1), utc(2025, 3, 30, 10));
}

TEST(LocalCalendar, DayStartsAtFirstValidTimeWhereMidnightIsSkipped) {
    FakeClock clock;
    LocalCalendar saoPaulo(clock, "America/Sao_Paulo", "en_US");
    // 2018-11-04: clocks jumped from 00:00 to 01:00 (UTC-2).
    EXPECT_EQ(saoPaulo.startOfDay(utc(2018, 11, 4, 15)), utc(2018, 11, 4, 3));
    EXPECT_EQ(saoPaulo.parseDayKey("2018-11-04"), utc(2018, 11, 4, 3));
}

TEST(LocalCalendar, ParsesOnlyExactDayKeysOfRealDates) {
    FakeClock clock;
    LocalCalendar calendar(clock, "UTC", "en_US");
    EXPECT_EQ(calendar.parseDayKey("2024-02-29"), utc(2024, 2, 29));
    for (const char* bad : {"2025-02-29", "2025-02-30", "2025-13-01", "2025-00-10", "2025-01-00",
                            "2025-1-05", "2025-01-5", " 2025-01-05", "2025-01-05 ", "2025/01/05",
                            "2025-01-05T00", "+025-01-05", "", "２０２５-01-05"}) {
        EXPECT_EQ(calendar.parseDayKey(bad), std::nullopt) << bad;
    }
}

TEST(LocalCalendar, DayKeyRoundTripsThroughItsStart) {
    FakeClock clock;
    LocalCalendar tokyo(clock, "Asia/Tokyo", "en_US");
    Date late = utc(2025, 12, 31, 20);  // already 2026-01-01 in Tokyo
    EXPECT_EQ(tokyo.dayKey(late), "2026-01-01");
    EXPECT_EQ(tokyo.parseDayKey("2026-01-01"), tokyo.startOfDay(late));
}

TEST(LocalCalendar, DisplayTextsFollowLocaleAndZone) {
    FakeClock clock;
    LocalCalendar english(clock, "Europe/Berlin", "en_US");
    LocalCalendar german(clock, "Europe/Berlin", "de_DE");
    Date at = utc(2025, 10, 26, 6, 5);  // 07:05 in Berlin, a Sunday
    EXPECT_EQ(english.weekdayName(at), "Sunday");
    EXPECT_EQ(german.weekdayName(at), "Sonntag");
    EXPECT_EQ(english.timeOfDay(at), "07:05");
    EXPECT_EQ(english.monthDay(at), "Oct 26");
    EXPECT_EQ(english.hourOfDay(at), 7);
    EXPECT_EQ(english.hourOfDay(utc(2025, 10, 26, 23, 30)), 0);
    EXPECT_EQ(english.grouped(1234), "1,234");
    EXPECT_EQ(german.grouped(1234), "1.234");
    EXPECT_EQ(english.grouped(7), "7");
}

// ICU's own short time, the way the calendar is meant to write it.
std::string icuShortTime(const char* locale, const char* zone, Date at) {
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    format->adoptTimeZone(icu::TimeZone::createTimeZone(zone));
    icu::UnicodeString text;
    std::string out;
    format->format(double(at.ms), text).toUTF8String(out);
    return out;
}

TEST(LocalCalendar, ShortTimeFollowsTheLocalesStyleAndTimeOfDayStaysFixed) {
    FakeClock clock;
    LocalCalendar english(clock, "Europe/Berlin", "en_US");
    LocalCalendar german(clock, "Europe/Berlin", "de_DE");
    const Date at = utc(2025, 7, 1, 12, 30);  // 14:30 in Berlin, summer time
    EXPECT_EQ(english.shortTime(at), icuShortTime("en_US", "Europe/Berlin", at));
    EXPECT_NE(english.shortTime(at).find("2:30"), std::string::npos);
    EXPECT_NE(english.shortTime(at).find("PM"), std::string::npos);
    EXPECT_EQ(german.shortTime(at), "14:30");
    EXPECT_EQ(english.timeOfDay(at), "14:30");
}

// The hour and "HH:mm" as ICU gives them with a calendar and a formatter of its own.
struct IcuClock {
    std::unique_ptr<icu::GregorianCalendar> calendar;
    std::unique_ptr<icu::SimpleDateFormat> format;

    IcuClock(const char* zone, const char* locale) {
        UErrorCode status = U_ZERO_ERROR;
        calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createTimeZone(zone), status);
        format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString("HH:mm"), icu::Locale(locale), status);
        format->adoptTimeZone(icu::TimeZone::createTimeZone(zone));
    }
    int hour(Date at) {
        UErrorCode status = U_ZERO_ERROR;
        calendar->setTime(double(at.ms), status);
        return calendar->get(UCAL_HOUR_OF_DAY, status);
    }
    std::string time(Date at) {
        icu::UnicodeString text;
        std::string out;
        format->format(double(at.ms), text).toUTF8String(out);
        return out;
    }
};

// Offsets of whole hours, quarter hours and odd seconds (local mean times before 1940), clock
// changes both ways, instants before 1970, and a locale with digits of its own: every instant of
// a scan at an odd step reads as ICU reads it, each minute's text held once per calendar.
TEST(LocalCalendar, HourAndTimeOfDayMatchIcuInEveryZone) {
    FakeClock clock;
    const char* zones[] = {"Europe/Berlin", "Asia/Kathmandu", "Europe/Amsterdam", "Africa/Monrovia",
                           "America/St_Johns", "Australia/Lord_Howe"};
    const std::pair<Date, Date> spans[] = {{utc(1925, 1, 1), utc(1941, 1, 1)}, {utc(2024, 1, 1), utc(2026, 1, 1)}};
    for (const char* zone : zones)
        for (const char* locale : {"en_US", "ar_EG"}) {
            LocalCalendar calendar(clock, zone, locale);
            IcuClock icu(zone, locale);
            int checked = 0;
            for (const auto& [from, to] : spans)
                for (Date at = from; at.ms < to.ms; at.ms += 39'999'971) {
                    ASSERT_EQ(calendar.hourOfDay(at), icu.hour(at)) << zone << " " << at.ms;
                    ASSERT_EQ(calendar.timeOfDay(at), icu.time(at)) << zone << " " << locale << " " << at.ms;
                    ++checked;
                }
            EXPECT_GT(checked, 12'000);
        }
}

TEST(LocalCalendar, UnknownZoneCountsAsUtc) {
    FakeClock clock;
    LocalCalendar unknown(clock, "Mars/Olympus_Mons", "en_US");
    EXPECT_EQ(unknown.zoneId(), "Etc/Unknown");
    EXPECT_EQ(unknown.startOfDay(utc(2025, 6, 1, 13)), utc(2025, 6, 1));
}

TEST(LocalCalendar, NowComesFromTheInjectedClock) {
    FakeClock clock(utc(2025, 6, 1, 9).ms);
    LocalCalendar calendar(clock, "UTC", "en_US");
    EXPECT_EQ(calendar.now(), utc(2025, 6, 1, 9));
    clock.advance(3600);
    EXPECT_EQ(calendar.hourOfDay(calendar.now()), 10);
}

TEST(LocalCalendar, ExtremeInstantsDoNotFail) {
    FakeClock clock;
    LocalCalendar calendar(clock, "UTC", "en_US");
    EXPECT_FALSE(calendar.dayKey(Date{INT64_MIN}).empty());
    EXPECT_FALSE(calendar.dayKey(Date{INT64_MAX}).empty());
    EXPECT_EQ(calendar.addDays(Date{0}, 1), Date{kDayMs});
}

}  // namespace
