// Redacting the stored text again changes nothing: on the label shapes, what the redactor is
// given and what it stores, and on the texts of the corpus's logs.
#include "kit/redact/LabelShapes.hpp"
#include "kit/redact/Redactor.hpp"

#include "Corpus.hpp"
#include "FakeDefaults.hpp"
#include "FakeLog.hpp"

#include <gtest/gtest.h>

namespace {

class RedactorTwiceTest : public ::testing::Test {
protected:
    FakeDefaults defaults;
    FakeLog log;
    Redactor redactor{"/Users/alice", "Alice Smith", defaults, log};

    void expectStable(const std::string& text, const std::string& what) {
        const std::string once = redactor(text);
        EXPECT_EQ(redactor(once), once) << what << ": " << text.substr(0, 200);
    }
};

TEST_F(RedactorTwiceTest, ChangesNothingOnTheShapes) {
    for (const auto& shape : labelShapes())
        for (const auto& c : shape.cases) {
            expectStable(c.input, shape.name);
            expectStable(c.expected, shape.name);
        }
}

TEST_F(RedactorTwiceTest, ChangesNothingOnTheCorpus) {
    const std::vector<std::string> corpus = Corpus::texts();
    if (corpus.empty()) GTEST_SKIP() << "no logs in the corpus folder " << Corpus::root();
    for (const auto& text : corpus) expectStable(text, "corpus");
}

// A step that joins or parts runs of a token's characters: redacting the result again finds
// nothing more. A key joined to a token by a soft hyphen or a byte order mark, which "\b" looks
// past; an account's name that holds a character outside base64, whose "USER" joins two runs
// into one that the base64 rule takes.
TEST_F(RedactorTwiceTest, ChangesNothingWhereAStepJoinsOrPartsRuns) {
    struct Case {
        std::string home;
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"/Users/alice", "id Zq8xL2mN4pR7vB9kT3wY6hJ1cF5dG0sA\u00adsk-ant-api03-abcdefghij end", "id <SECRET>\u00ad<SECRET> end"},
        {"/Users/alice", "id Zq8xL2mN4pR7vB9kT3wY6hJ1cF5dG0sA\ufeffsk-ant-api03-abcdefghij end", "id <SECRET>\ufeff<SECRET> end"},
        {"/home/j.doe", std::string(120, 'Q') + "j.doe" + std::string(120, 'R'), "<BASE64>"},
    };
    for (const auto& c : cases) {
        const Redactor ofHome(c.home, "", defaults, log);
        const std::string once = ofHome(c.text);
        EXPECT_EQ(once, c.expected) << c.text;
        EXPECT_EQ(ofHome(once), once) << c.text;
    }
}

}  // namespace
