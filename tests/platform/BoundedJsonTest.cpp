// The value read is nlohmann's own, key for key and type for type; refused where its parser
// refuses, and past the depth allowed.
#include "platform/formats/BoundedJson.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
        // every place a token may be missing or out of turn
        "[", "]", "{", "}", ",", ":", "[1 2]", "[,1]", "[1,,2]", "[1:2]", "{\"a\":1 \"b\":2}", "{\"a\" 1}",
        "{\"a\":}", "{\"a\":1,}", "{,\"a\":1}", "{1:2}", "{\"a\",1}", "{\"a\":1]", "[1}", "{\"a\":1}}", "[[1],[2,[3]]]]",
        R"({"a":[],"b":{},"c":[{}],"d":{"e":[1,{"f":2}]}})", "[1]x", "[1] /*c*/", "\xef\xbb\xbf[1]", "\xef\xbb[1]",
        "[1e400]", "[-1e400]", "[1e-400]",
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

// Long texts, read as nlohmann reads them: each short text inside a long one, long texts
// followed by more, and long texts cut inside a string or an escape.
TEST(BoundedJson, ALongTextIsReadAsNlohmannReadsIt) {
    const std::string pad(std::size_t(1) << 20, 'x');
    const std::string shortTexts[] = {
        R"({"n":[0,-0,0.0,-0.0,1e2,1E-2,-1.5e300,1e-400]})", "1e400", "-1e400",
        R"([9223372036854775808,18446744073709551615,18446744073709551616,-9223372036854775809])",
        "123456789012345678901234567890", "01", "1.", "+1", ".5", "NaN", "tru", "nul", "falsy", "\x7f",
        "\"\x7f\"", "{\"a\":1,}", "[1,]", "\f1", "{\"a\" 1}", "{1:2}", "}", "",
        R"("\ud83d\ude00")", R"("\ud800")", R"("\udc00x")", R"("\u00e9\u0000\n\t\"\\\/")", R"("\q")", R"("\u12")",
        "\"\xff\"", "\"\xed\xa0\x80\"", "\"\xc0\xaf\"", "\"tab\tinside\"", std::string("\"x\0y\"", 5),
        R"({"a":1,"a":2})",
    };
    std::vector<std::string> texts;
    for (const std::string& text : shortTexts) texts.push_back("[\"" + pad + "\"," + text + "]");
    for (const std::string end : {" ", " x", " [2]", " {}", " \"\""}) texts.push_back("[\"" + pad + "\"]" + end);
    // A long prompt cut, ended with a fault, and whole.
    for (const std::string end : {"", "\\", "\\u", "\\u00", "\\u00e", "\\ud83d", "\\ud83d\\u", "\\q\"}}", "\xff\"}}",
                                  "\t\"}}", "\\ud800\"}}", "\"}}"})
        texts.push_back(R"({"type":"user","message":{"content":")" + pad + end);
    // A long string where a key, a colon or a comma belongs.
    for (const auto& [start, end] : std::vector<std::pair<std::string, std::string>>{
             {"{\"a\" \"", "\"}"}, {"{\"a\":1 \"", "\"}"}, {"[1 \"", "\"]"}, {"{\"", "\" 1}"}, {"[\"", "\" 1]"}, {"\"", "\" \"x\""}})
        texts.push_back(start + pad + end);
    texts.push_back("\xef\xbb\xbf{\"a\":\"" + pad + "\"}");  // a byte order mark
    texts.push_back(" \r\n\t{\"a\":\"" + pad + "\"}\n");
    texts.push_back(pad);
    texts.push_back(std::string(pad.size(), ' '));
    for (const std::string& text : texts) {
        const auto expected = nlohmann::json::parse(text, nullptr, false);
        const auto read = boundedJson(text);
        ASSERT_EQ(read.has_value(), !expected.is_discarded()) << text.substr(0, 20) << "…" << text.substr(pad.size());
        if (read) {
            EXPECT_EQ(typed(*read), typed(expected)) << text.substr(0, 20) << "…" << text.substr(pad.size());
        }
    }
    EXPECT_FALSE(boundedJson(std::string(2'000'000, '[')));
    EXPECT_FALSE(boundedJson(std::string(2'000'000, '[') + std::string(2'000'000, ']')));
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
