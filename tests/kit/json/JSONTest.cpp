#include "kit/json/JSON.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

namespace {

std::optional<JSON> read(const char* text) { return JSON::fromJson(nlohmann::json::parse(text)); }

TEST(JSONTest, ReadsEachCaseAndRejectsObjects) {
    struct Case {
        const char* text;
        std::optional<JSON> value;
    };
    const Case cases[] = {
        {"true", JSON::b(true)},
        {"1", JSON::n(1)},
        {"\"1\"", JSON::s("1")},
        {"null", JSON::null()},
        {"[1,\"x\",true,null,[2]]",
         JSON::a({JSON::n(1), JSON::s("x"), JSON::b(true), JSON::null(), JSON::a({JSON::n(2)})})},
        {"{\"a\":1}", std::nullopt},
        {"[1,{\"a\":1}]", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.text), c.value) << c.text;
}

TEST(JSONTest, TrueIsNeverANumber) {
    auto value = read("true");
    EXPECT_EQ(value->boolean(), true);
    EXPECT_EQ(value->number(), std::nullopt);
    EXPECT_EQ(read("0")->boolean(), std::nullopt);
}

TEST(JSONTest, NumbersCompareNumerically) {
    EXPECT_EQ(JSON::n(1), JSON::n(1.0));
    EXPECT_NE(JSON::n(1), JSON::s("1"));
    EXPECT_NE(JSON::a({JSON::n(1)}), JSON::a({JSON::n(1), JSON::n(2)}));
}

TEST(JSONTest, WritesWholeNumbersWithoutFractionAndRejectsNonFinite) {
    EXPECT_EQ(jsonText(*JSON::n(5).toJson<nlohmann::json>()), "5");
    EXPECT_EQ(jsonText(*JSON::n(0.1).toJson<nlohmann::json>()), "0.1");
    EXPECT_EQ(JSON::n(NAN).toJson<nlohmann::json>(), std::nullopt);
    EXPECT_EQ(JSON::a({JSON::n(INFINITY)}).toJson<nlohmann::json>(), std::nullopt);
    for (double number : {0.1, 1e300, -2.5e-7, 123456789.123}) {
        auto text = jsonText(*JSON::n(number).toJson<nlohmann::json>());
        EXPECT_EQ(read(text.c_str())->number(), number) << text;
    }
}

TEST(JSONTest, TextEscapesSlashesAndReplacesInvalidUtf8) {
    nlohmann::json value = {{"p", "/a/b"}, {"u", "\xc3\xa9"}, {"bad", "a\xff"}};
    EXPECT_EQ(jsonText(value), "{\"bad\":\"a\xef\xbf\xbd\",\"p\":\"\\/a\\/b\",\"u\":\"\xc3\xa9\"}");
}

}  // namespace
