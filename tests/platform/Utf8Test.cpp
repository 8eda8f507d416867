#include "platform/formats/Utf8.hpp"

#include <gtest/gtest.h>

namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

struct Case {
    std::string name;
    std::string bytes;
    std::string text;
};

}  // namespace

TEST(Utf8, LossyDecodingReplacesEachMaximalInvalidSubpart) {
    const std::vector<Case> cases = {
        {"empty", "", ""},
        {"valid text of every length", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"NUL is valid", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"lone continuation byte", "a\x80" "b", "a" + R + "b"},
        {"bytes never valid", "\xC0\xC1\xF5\xFF", R + R + R + R},
        {"overlong slash", "\xC0\xAF", R + R},
        {"overlong three bytes", "\xE0\x80\xAF", R + R + R},
        {"surrogate", "\xED\xA0\x80", R + R + R},
        {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
        {"truncated at the end", "ok\xF0\x9F\x98", "ok" + R},
        {"truncated before ASCII", "\xE2\x82" "x", R + "x"},
        {"truncated before a lead byte", "\xE2\xC3\xA9", R + "\xC3\xA9"},
        {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8::lossy(c.bytes), c.text);
        EXPECT_EQ(Utf8::valid(c.bytes), c.bytes == c.text);
    }
}
