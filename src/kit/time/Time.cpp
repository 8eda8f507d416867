#include "kit/time/Time.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

constexpr std::int64_t msPerDay = 86'400'000;
// The last millisecond of 9999-12-31: beyond it a year no longer has four digits.
constexpr Date latest{253'402'300'799'999};

// Reads the ISO 8601 text from left to right; every step fails the whole parse.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<int> digits(int count) {
        if (pos_ + count > text_.size()) return std::nullopt;
        int value = 0;
        for (int i = 0; i < count; ++i) {
            char c = text_[pos_ + i];
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        pos_ += count;
        return value;
    }

    bool literal(char c) {
        if (pos_ >= text_.size() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }

    // The milliseconds of a fraction after ".", at least one digit, extra digits cut off.
    std::optional<int> fractionMs() {
        int ms = 0, count = 0;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            if (count < 3) ms = ms * 10 + (text_[pos_] - '0');
            ++count;
            ++pos_;
        }
        if (count == 0) return std::nullopt;
        for (int i = count; i < 3; ++i) ms *= 10;
        return ms;
    }

    // Minutes east of UTC.
    std::optional<int> zoneMinutes() {
        if (literal('Z')) return 0;
        int sign = literal('+') ? 1 : literal('-') ? -1 : 0;
        if (sign == 0) return std::nullopt;
        auto hours = digits(2);
        if (!hours || *hours > 23 || !literal(':')) return std::nullopt;
        auto minutes = digits(2);
        if (!minutes || *minutes > 59) return std::nullopt;
        return sign * (*hours * 60 + *minutes);
    }

    bool atEnd() const { return pos_ == text_.size(); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

std::optional<std::int64_t> epochDay(int year, int month, int day) {
    using namespace std::chrono;
    year_month_day date{std::chrono::year{year}, std::chrono::month(unsigned(month)),
                        std::chrono::day(unsigned(day))};
    if (!date.ok()) return std::nullopt;
    return sys_days{date}.time_since_epoch().count();
}

}  // namespace

namespace Time {

std::optional<Date> parse(std::string_view text) {
    Reader r(text);
    auto year = r.digits(4);
    if (!year || !r.literal('-')) return std::nullopt;
    auto month = r.digits(2);
    if (!month || !r.literal('-')) return std::nullopt;
    auto day = r.digits(2);
    if (!day || !r.literal('T')) return std::nullopt;
    auto hour = r.digits(2);
    if (!hour || *hour > 23 || !r.literal(':')) return std::nullopt;
    auto minute = r.digits(2);
    if (!minute || *minute > 59 || !r.literal(':')) return std::nullopt;
    auto second = r.digits(2);
    if (!second || *second > 59) return std::nullopt;
    int ms = 0;
    if (r.literal('.')) {
        auto fraction = r.fractionMs();
        if (!fraction) return std::nullopt;
        ms = *fraction;
    }
    auto zone = r.zoneMinutes();
    if (!zone || !r.atEnd()) return std::nullopt;
    auto days = epochDay(*year, *month, *day);
    if (!days) return std::nullopt;
    std::int64_t minutes = *days * 1440 + *hour * 60 + *minute - *zone;
    return Date{(minutes * 60 + *second) * 1000 + ms};
}

std::string string(Date date) {
    using namespace std::chrono;
    std::int64_t ms = std::clamp(date.ms, distantPast.ms, latest.ms);
    std::int64_t days = ms >= 0 ? ms / msPerDay : (ms - msPerDay + 1) / msPerDay;
    std::int64_t ofDay = ms - days * msPerDay;
    year_month_day ymd{sys_days{std::chrono::days{days}}};
    char out[48];
    std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(ymd.year()),
                  unsigned(ymd.month()), unsigned(ymd.day()), int(ofDay / 3'600'000),
                  int(ofDay / 60'000 % 60), int(ofDay / 1000 % 60), int(ofDay % 1000));
    return out;
}

std::string string(double epochMs) {
    if (std::isnan(epochMs)) return string(Date{0});
    double clamped = std::clamp(std::floor(epochMs), double(distantPast.ms), double(latest.ms));
    return string(Date{std::int64_t(clamped)});
}

}  // namespace Time
