// A rule's pre-check may skip a text only where the rule would have left it unchanged: on every
// text of the corpus's logs and on random texts made of what the rules look for, in mixed case
// and with the characters that case-insensitive matching widens to (Kelvin sign, long s, sharp
// s, dotted and dotless i).
#include "kit/redact/Redactor.hpp"

#include "Corpus.hpp"
#include "FakeDefaults.hpp"
#include "FakeLog.hpp"
#include "RulesApplied.hpp"

#include <gtest/gtest.h>

#include <random>

namespace {

std::vector<std::string> randomTexts(std::size_t count) {
    const std::string word = "abcdefghij0123456789";
    const std::vector<std::string> pieces = {
        // what the rules' matches start with or hold, in several cases
        "-----BEGIN RSA PRIVATE KEY-----", "-----END RSA PRIVATE KEY-----", "data:image/png;base64,",
        std::string(120, 'Q'), "sk-ant-", "sk-", "sk_live_", "rk_test_", "pk_live_", "ghp_", "ghs_", "github_pat_",
        "gh", "AKIA", "ASIA", "ABCDEFGHIJ012345", "AKIAABCDEFGHIJ012345", "xoxb-", "AIza", "glpat-", "npm_", "hf_", "whsec_", "shpat_",
        "dop_v1_", "SG.", "eyJ", "eyJ" + word + "." + word + ".", "Bearer", "BASIC", "token", "To\u212Aen", "bas\u0130c", "bas\u0131c", "https://",
        "user:pw@", "KEY", "\u212Aey", "\u017Fecret", "pa\u00DFword", "PASSWD", "pwd", "Cookie", "credential",
        "AUTHORIZATION", "auth_token", "Authorization: Bot ", "SSWS ", "--password ", "--TOKEN=", "bob@example.com", "@",
        // what follows them
        word, "ABCDEFGHIJabcdefghij", "x", "=", ":", " ", "\t", "\"", "'", ",", ";", ".", "-", "_", "/", "\u00E9",
        // marks of emphasis and code, tags of emphasis, list items below a line, a table's cells
        "*", "`", "\n  - ", "\n- ", "\n* ", "\n1. ", "</b>", "</STRONG>", "|", "\n| ", "\n|---|---|\n",
        // fences, block indicators, a name and its value, escaped quotes
        "\n```\n", "\n~~~", ": |\n  ", ">-\n  ", "name: ", "\nvalue: ", "\\\"", "\\\":\\\"", "\nPassword:\n```\n",
        "\\\"api_key\\\":", "- name: DB_PASSWORD\n  value: ", "- value: x\n  name: API_TOKEN", "[\"api_key\"] = ",
        "(\"DB_PASS\", ", "<password>", "</password>", "key=\"ApiKey\" value=", "<password>x</password>", "name='api_key' value='x'", "machine h login u password ", "PGP PRIVATE KEY BLOCK-----",
        // whole shapes, which the pieces above seldom make
        "SG." + word + "." + word, "\nTokens:\n- ", "\n| password | ",
        // controls the pattern's \s leaves out (0x1C-0x1F), and blanks it takes in (\v, no-break space)
        "\x1c", "\x1f", "\v", "\u00A0",
    };
    std::mt19937 random{18};
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 12);
    std::vector<std::string> texts(count);
    for (auto& text : texts)
        for (int n = length(random); n > 0; --n) text += pieces[piece(random)];
    return texts;
}

TEST(RedactorPreCheckTest, RulesSkipOnlyTextsTheyWouldLeaveUnchanged) {
    FakeDefaults defaults;
    FakeLog log;
    const Redactor redactor("/home/alice", "Alice Smith", defaults, log);
    std::vector<std::string> texts = randomTexts(4000);
    const std::vector<std::string> corpus = Corpus::texts();
    if (corpus.empty()) std::cout << "no logs in the corpus folder " << Corpus::root() << "; random texts only\n";
    texts.insert(texts.end(), corpus.begin(), corpus.end());

    for (std::size_t number = 1; number <= redactor.rules().size(); ++number) {
        const Rule& rule = redactor.rules()[number - 1];
        int skipped = 0, changed = 0, wrongSkips = 0;
        for (const auto& text : texts) {
            const icu::UnicodeString wide = utf16(text);
            bool failed = false;
            const bool changes = applied({&rule}, text, &failed) != utf8(wide);
            ASSERT_FALSE(failed) << "rule " << number << " on [" << text << "]";
            if (rule.mayMatch(utf8(rule.caseFolded ? icu::UnicodeString(wide).foldCase() : wide))) {
                changed += changes;
                continue;
            }
            ++skipped;
            if (changes && ++wrongSkips <= 5) ADD_FAILURE() << "rule " << number << " skipped [" << text << "]";
        }
        EXPECT_EQ(wrongSkips, 0) << "rule " << number;
        // Both sides were seen: texts the rule changes and texts it may skip.
        EXPECT_GT(changed, 0) << "rule " << number;
        EXPECT_GT(skipped, 0) << "rule " << number;
    }
}

// The whole redaction against the plain path: every step on the UTF-16 text, every rule run
// without its look before it and tried everywhere. Texts with the home folder, the user's and the full name's parts
// in them, broken bytes and long runs as well as the corpus's and the random texts above.
std::string plainRedaction(const Redactor& redactor, const std::string& text) {
    icu::UnicodeString wide = utf16(text);
    wide.findAndReplace(utf16(redactor.home()), u"~");
    wide.findAndReplace(utf16("-Users-" + redactor.user()), u"-Users-USER");
    wide = Regex(redactor.user(), Regex::Options{.caseInsensitive = true, .literal = true}).replaceAll16(wide, u"USER");
    for (const auto& name : redactor.names()) wide.findAndReplace(utf16(name), u"NAME");
    std::vector<const Rule*> rules;
    for (const auto& rule : redactor.rules()) rules.push_back(&rule);
    bool failed = false;
    const std::string scrubbed = applied(rules, utf8(wide), &failed);
    if (failed) return "<REDACTED>";
    return Redactor::scrubHighEntropy(scrubbed);
}

TEST(RedactorPreCheckTest, RedactionGivesWhatThePlainStepsGive) {
    FakeDefaults defaults;
    FakeLog log;
    const Redactor redactor("/home/alice", "Alice Smith", defaults, log);
    std::vector<std::string> texts = randomTexts(3000);
    std::mt19937 random{19};
    const std::vector<std::string> extras = {"/home/alice/src", "-Users-alice-x", "ALICE", "\u212Alice", "Smith", "Alice",
                                             std::string(40, 'A') + "9", "abc/DEF" + std::string(30, 'x') + "9Zq/", "\xFF",
                                             "\xE2\x82", "\xC3\xA9", "x@y.zz", "a://b:c@d", "tok=", "  "};
    std::uniform_int_distribution<std::size_t> extra(0, extras.size() - 1);
    for (auto& text : texts)
        for (int n = static_cast<int>(random() % 3); n > 0; --n) text.insert(random() % (text.size() + 1), extras[extra(random)]);
    const std::vector<std::string> corpus = Corpus::texts();
    texts.insert(texts.end(), corpus.begin(), corpus.end());
    int changed = 0;
    for (const auto& text : texts) {
        const std::string expected = plainRedaction(redactor, text);
        changed += expected != text;
        ASSERT_EQ(redactor(text), expected) << "[" << text.substr(0, 300) << "]";
    }
    EXPECT_GT(changed, 100);
}

// The user's name in any case, also where case-insensitive matching widens the letters: the
// look at the case-folded text must never skip a text that holds it.
TEST(RedactorPreCheckTest, TheUserStepSkipsOnlyTextsWithoutTheName) {
    FakeDefaults defaults;
    FakeLog log;
    const Redactor redactor("/home/kiss", "", defaults, log);
    const Regex user("kiss", Regex::Options{.caseInsensitive = true, .literal = true});
    const std::vector<std::string> pieces = {"kiss", "KISS", "\u212Aiss", "ki\u017F\u017F", "ki\u00DF", "KI\u1E9E",
                                             "k", "i", "s", "S", "\u0130", "\u0131", " ", "-", "x", "\u00E9"};
    std::mt19937 random{17};
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 8);
    int named = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        for (int n = length(random); n > 0; --n) text += pieces[piece(random)];
        const std::string expected = user.replaceAll(text, "USER");
        named += expected != text;
        ASSERT_EQ(redactor(text), expected) << text;
    }
    EXPECT_GT(named, 0);
}

}  // namespace
