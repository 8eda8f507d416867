#include "kit/json/JsonAccess.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

TEST(JsonAccess, StrAndNumReadOnlyTheirOwnKind) {
    const auto record = nlohmann::json::parse(
        R"({"t":"x","n":2.5,"i":-3,"yes":true,"no":false,"spelled":"12","list":[1],"obj":{"k":"v"},"nil":null})");
    EXPECT_EQ(str(record, "t"), "x");
    EXPECT_EQ(str(record, "n"), std::nullopt);
    EXPECT_EQ(str(record, "nil"), std::nullopt);
    EXPECT_EQ(str(record, "missing"), std::nullopt);
    EXPECT_EQ(str(member(record, "obj"), "k"), "v");
    EXPECT_EQ(str(member(member(record, "t"), "k"), "x"), std::nullopt);  // lookups on a text are safe
    EXPECT_EQ(num(record, "n"), 2.5);
    EXPECT_EQ(num(record, "i"), -3.0);
    EXPECT_EQ(num(record, "yes"), 1.0);
    EXPECT_EQ(num(record, "no"), 0.0);
    EXPECT_EQ(num(record, "spelled"), std::nullopt);
    EXPECT_EQ(num(record, "list"), std::nullopt);
    EXPECT_EQ(num(record, "obj"), std::nullopt);
    EXPECT_EQ(num(nlohmann::json::parse("18446744073709551615")), 18446744073709551615.0);
    const nlohmann::json* absent = nullptr;
    EXPECT_EQ(str(absent), std::nullopt);
    EXPECT_EQ(num(absent), std::nullopt);
    EXPECT_EQ(str(&record["t"]), "x");
}

TEST(JsonAccess, JsonParsesOnlyObjects) {
    EXPECT_EQ(json("{}"), nlohmann::json::object());
    EXPECT_EQ(json(R"({"a":[1,{"b":null}]})"), nlohmann::json::parse(R"({"a":[1,{"b":null}]})"));
    EXPECT_EQ(json("[1,2]"), std::nullopt);
    EXPECT_EQ(json("\"text\""), std::nullopt);
    EXPECT_EQ(json("{\"a\":"), std::nullopt);
    EXPECT_EQ(json("{\"a\":\"\xFF\"}"), std::nullopt);
    EXPECT_EQ(json(std::nullopt), std::nullopt);
    EXPECT_EQ(json(str(nlohmann::json("{\"k\":1}"))), nlohmann::json({{"k", 1}}));
    const auto nested = [](int depth) {
        return "{\"a\":" + std::string(static_cast<std::size_t>(depth - 1), '[') +
               std::string(static_cast<std::size_t>(depth - 1), ']') + "}";
    };
    EXPECT_TRUE(json(nested(maxJsonDepth)));
    EXPECT_EQ(json(nested(maxJsonDepth + 1)), std::nullopt);
    EXPECT_EQ(json(nested(100'000)), std::nullopt);
}

}  // namespace
