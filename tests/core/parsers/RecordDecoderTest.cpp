// The fast decoder gives every line the very record `decodeRecord` gives: the same values of
// the same JSON types, refused where it is refused, on lines made to sit on the edges where two
// JSON readers may differ, and on every line of the corpus's logs.
#include "core/parsers/RecordDecoder.hpp"

#include "Corpus.hpp"
#include "core/parsers/ParseOut.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Equal values of equal JSON types all the way down (nlohmann's == takes 1 and 1.0 as equal).
bool same(const nlohmann::json& a, const nlohmann::json& b) {
    if (a.type() != b.type()) return false;
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(), other = b.begin(); it != a.end(); ++it, ++other)
            if (it.key() != other.key() || !same(*it, *other)) return false;
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same(a[i], b[i])) return false;
        return true;
    }
    if (a.is_number_float()) return std::signbit(a.get<double>()) == std::signbit(b.get<double>()) && a == b;
    return a == b;
}

void expectSameRecord(RecordDecoder& decode, const std::string& line) {
    const auto expected = decodeRecord(line);
    const auto actual = decode(line);
    ASSERT_EQ(actual.has_value(), expected.has_value()) << line.substr(0, 80);
    if (expected) {
        EXPECT_TRUE(same(*actual, *expected)) << line.substr(0, 80) << "\n" << actual->dump().substr(0, 200);
    }
}

TEST(RecordDecoder, GivesTheRecordsThatDecodeRecordGives) {
    const std::string edges[] = {
        R"({"type":"user","n":1,"list":[1,-2,3.5,"x",true,false,null,{}]})",
        "{}",
        "[1,2]",
        "\"text\"",
        "42",
        "not json",
        R"({"type":"user")",
        R"({"a":1} {"b":2})",
        "   ",
        "\r",
        "{\"a\":1}\r",
        " {\"a\":1} ",
        "{\"a\":\"\xff\"}",             // not UTF-8
        "{\"a\":\"\xed\xa0\x80\"}",     // a surrogate written as UTF-8
        "{\"a\":\"\xc0\xaf\"}",         // an overlong form
        "\xef\xbb\xbf{\"a\":1}",        // a byte order mark
        R"({"a":"\ud83d\ude00"})",      // a pair
        R"({"a":"\ud800"})",            // a lone high half
        R"({"a":"\udc00x"})",           // a lone low half
        R"({"a":"\u0000\n\t\"\\\/"})",
        "{\"a\":\"tab\tinside\"}",      // a raw control character
        R"({"a":1,"a":2,"b":{"c":1,"c":[3]}})",
        R"({"n":[0,-0,0.0,-0.0,1e2,1E-2,-1.5e300,1e400,-1e400,1e-400]})",
        R"({"n":[9223372036854775807,9223372036854775808,18446744073709551615,18446744073709551616]})",
        R"({"n":[-9223372036854775808,-9223372036854775809,123456789012345678901234567890]})",
        R"({"n":[3.1415926535897932384626433832795028841971693993751,0.1,5e-324,1.7976931348623157e308]})",
        R"({"n":[01]})",
        R"({"n":[1.]})",
        R"({"n":[+1]})",
        R"({"n":[.5]})",
        R"({"n":[NaN]})",
        R"({"t":tru})",
        "{\"a\":\x7f}",
        "{\"a\":\"\x7f\"}",
        "{\"a\":1,}",
        "{\"a\":\f1}",
        "{\"a\":" + nested(maxRecordDepth - 2) + "}",
        "{\"a\":" + nested(maxRecordDepth - 1) + "}",
        "{\"a\":" + nested(maxRecordDepth) + "}",
        "{\"a\":" + nested(maxRecordDepth + 1) + "}",
        "{\"a\":" + nested(100'000) + "}",
        std::string("{\"a\":\"x\0y\"}", 12),
    };
    RecordDecoder decode;
    for (const auto& line : edges) expectSameRecord(decode, line);
}

TEST(RecordDecoder, GivesEveryCorpusLineTheRecordDecodeRecordGives) {
    auto logs = Corpus::claudeLogs();
    for (const auto& rollout : Corpus::codexRollouts()) logs.push_back(rollout);
    if (logs.empty()) GTEST_SKIP() << "no logs in the corpus folder " << Corpus::root();
    RecordDecoder decode;
    int lines = 0;
    for (const auto& log : logs) {
        std::ifstream file(log);
        for (std::string line; std::getline(file, line); ++lines) expectSameRecord(decode, line);
    }
    EXPECT_GT(lines, 0);
}

}  // namespace
