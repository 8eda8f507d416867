#include "kit/time/Time.hpp"

#include <gtest/gtest.h>

namespace {

TEST(TimeTest, ReadsBothFormsAndZoneOffsets) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> ms;
    };
    const Case cases[] = {
        {"2025-03-01T08:15:30Z", 1'740'816'930'000},
        {"2025-03-01T08:15:30.250Z", 1'740'816'930'250},
        {"2025-03-01T10:15:30.250+02:00", 1'740'816'930'250},
        {"2025-03-01T06:15:30.250-02:00", 1'740'816'930'250},
        {"2025-03-01T08:15:30.2Z", 1'740'816'930'200},
        {"2025-03-01T08:15:30.123456Z", 1'740'816'930'123},
        {"0001-01-01T00:00:00Z", Time::distantPast.ms},
        {"2025-03-01 08:15:30", std::nullopt},
        {"2025-03-01T08:15:30", std::nullopt},
        {"2025-03-01T08:15:30.Z", std::nullopt},
        {"2025-02-30T08:15:30Z", std::nullopt},
        {"2025-03-01T24:00:00Z", std::nullopt},
        {"2025-03-01T08:15:30Zjunk", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = Time::parse(c.text);
        if (c.ms) {
            ASSERT_TRUE(parsed) << c.text;
            EXPECT_EQ(parsed->ms, *c.ms) << c.text;
        } else {
            EXPECT_FALSE(parsed) << c.text;
        }
    }
}

TEST(TimeTest, WritesThreeFractionDigitsInUtc) {
    EXPECT_EQ(Time::string(0.0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(Time::string(Date{1'740'816'930'123}), "2025-03-01T08:15:30.123Z");
    EXPECT_EQ(Time::string(1'740'816'930'123.9), "2025-03-01T08:15:30.123Z");
    EXPECT_EQ(Time::string(Time::distantPast), "0001-01-01T00:00:00.000Z");
    EXPECT_EQ(Time::string(-1.0), "1969-12-31T23:59:59.999Z");
}

TEST(TimeTest, WrittenTextReadsBackAndSortsInTimeOrder) {
    const std::int64_t moments[] = {Time::distantPast.ms, -86'400'001, 0, 999, 1'740'816'930'123,
                                    253'402'300'799'999};
    std::string previous;
    for (auto ms : moments) {
        std::string text = Time::string(Date{ms});
        EXPECT_EQ(Time::parse(text), Date{ms}) << text;
        EXPECT_LT(previous, text);
        previous = text;
    }
}

}  // namespace
