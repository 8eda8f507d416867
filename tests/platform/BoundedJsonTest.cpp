// The value read is nlohmann's own, key for key and type for type; refused where its parser
// refuses, and past the depth allowed.
#include "platform/formats/BoundedJson.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

// The value's text with each number's type beside it: 1, 1u and 1.0 are told apart.
std::string typed(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::object: {
        std::string out = "{";
        for (const auto& [key, member] : value.items()) out += nlohmann::json(key).dump() + ":" + typed(member) + ",";
        return out + "}";
    }
    case nlohmann::json::value_t::array: {
        std::string out = "[";
        for (const auto& item : value) out += typed(item) + ",";
        return out + "]";
    }
    case nlohmann::json::value_t::number_integer:
        return value.dump() + "i";
    case nlohmann::json::value_t::number_unsigned:
        return value.dump() + "u";
    case nlohmann::json::value_t::number_float:
        return value.dump() + "f";
    default:
        return value.dump();
    }
}

TEST(BoundedJson, ReadsWhatNlohmannReads) {
    const std::string texts[] = {
        R"({"a":1,"b":-2,"c":2.5,"d":-0,"e":-0.0,"f":18446744073709551615,"g":1e400})",
        R"({"a":"x","a":"y"})",            // the last of a key given twice
        R"({"a":{"b":[1,2]},"a":3})",      // an object, then a number, under one key
        R"({"a":3,"a":{"b":[1,{"c":null}]}})",
        R"([[],{},[{}],{"":""},"\u00e9\ud83d\ude00\n\"\\"])",
        R"({"k\u0041y":[true,false,null]})",
        R"("text")",
        "  42  ",
        "null",
        R"({"a":1} {"b":2})",
        R"({"a":)",
        R"({"a":"\ud800"})",
        "{\"a\":\"\xff\"}",
        "[1,]",
        "",
    };
    for (const std::string& text : texts) {
        const auto expected = nlohmann::json::parse(text, nullptr, false);
        const auto read = boundedJson(text);
        ASSERT_EQ(read.has_value(), !expected.is_discarded()) << text;
        if (read) {
            EXPECT_EQ(typed(*read), typed(expected)) << text;
        }
    }
}

TEST(BoundedJson, RefusesNestingPastTheDepthAllowed) {
    const auto nested = [](int depth) {
        return std::string(std::size_t(depth - 1), '[') + "{}" + std::string(std::size_t(depth - 1), ']');
    };
    EXPECT_TRUE(boundedJson(nested(maxJsonDepth)));
    EXPECT_FALSE(boundedJson(nested(maxJsonDepth + 1)));
    EXPECT_FALSE(boundedJson(std::string(1'000'000, '[')));
}

}  // namespace
