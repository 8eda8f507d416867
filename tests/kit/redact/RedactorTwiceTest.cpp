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

TEST_F(RedactorTwiceTest, ChangesNothingOnTheShapesAndTheCorpus) {
    for (const auto& shape : labelShapes())
        for (const auto& c : shape.cases) {
            expectStable(c.input, shape.name);
            expectStable(c.expected, shape.name);
        }
    const std::vector<std::string> corpus = Corpus::texts();
    if (corpus.empty()) std::cout << "no logs in the corpus folder " << Corpus::root() << "; the shapes only\n";
    for (const auto& text : corpus) expectStable(text, "corpus");
}

}  // namespace
