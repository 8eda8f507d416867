#include "core/drift/DriftPlain.hpp"

#include "kit/redact/Redactor.hpp"

#include "FakeDefaults.hpp"
#include "FakeLog.hpp"

#include <gtest/gtest.h>

namespace {

TEST(DriftPlain, KeepsPlainKeysAndRefusesAnythingThatCarriesData) {
    FakeDefaults defaults;
    FakeLog log;
    const Redactor redact("/home/alice", "Alice Smith", defaults, log);
    struct Case {
        std::string text;
        bool plain;
    };
    const std::vector<Case> cases = {
        {"payload", true},
        {"cli_version", true},
        {"custom-title", true},
        {"_meta", true},
        {std::string(48, 'x'), true},
        {std::string(49, 'x'), false},         // too long
        {"", false},                           // no first character
        {"1abc", false},                       // starts with a digit
        {"mcp__computer-use__", false},        // "__"
        {"a__b", false},
        {"2025-01-01", false},                 // a digit and a "-": a date
        {"tool-1", false},
        {"8f14e45f-ceea-467f-a0e6-0c7c3d1a7c5b", false},
        {"ab12c_x", true},                     // the piece with a digit is under 6 characters
        {"user_id2", true},
        {"a1b2c3_x", false},                   // a 6-character piece with a digit
        {"x_ab12cd", false},
        {"deadbeefcafe", false},               // 12 hex digits in a row, though no digit
        {"deadbeefcaf", true},
        {"payload\n", false},                  // a final line break is no part of a key
        {"a b", false},
        {"café", false},
        {"alice", false},                      // the redactor hides the login name,
        {"malice", false},                     // also inside a word, any case,
        {"Alice", false},                      // and the full name's parts
        {"Smith", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Drift::plain(c.text, redact), c.plain);
    }
}

}  // namespace
