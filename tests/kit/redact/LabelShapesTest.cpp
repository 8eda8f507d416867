// Each shape of a label and its secret, as the whole redactor stores it.
#include "kit/redact/LabelShapes.hpp"
#include "kit/redact/Redactor.hpp"

#include "FakeDefaults.hpp"
#include "FakeLog.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class LabelShapesTest : public ::testing::Test {
protected:
    FakeDefaults defaults;
    FakeLog log;
    Redactor redactor{"/Users/alice", "Alice Smith", defaults, log};

    void expectShape(const std::string& name) {
        const auto& shapes = labelShapes();
        const auto shape = std::find_if(shapes.begin(), shapes.end(), [&](const Shape& s) { return s.name == name; });
        ASSERT_NE(shape, shapes.end()) << name;
        for (const auto& c : shape->cases) EXPECT_EQ(redactor(c.input), c.expected) << name << ": " << c.input;
        EXPECT_TRUE(log.lines().empty());
    }
};

TEST_F(LabelShapesTest, AssignmentOnALine) { expectShape("assignment on a line"); }
TEST_F(LabelShapesTest, MemberOfEscapedJson) { expectShape("member of escaped JSON"); }
TEST_F(LabelShapesTest, NameThenValue) { expectShape("name then value"); }
TEST_F(LabelShapesTest, ListBelowALabel) { expectShape("list below a label"); }
TEST_F(LabelShapesTest, BlockBelowALabel) { expectShape("block below a label"); }
TEST_F(LabelShapesTest, FencedBlockBelowALabel) { expectShape("fenced block below a label"); }
TEST_F(LabelShapesTest, TableCellOrColumn) { expectShape("table cell or column"); }
TEST_F(LabelShapesTest, RulesThatReadTheSameText) { expectShape("rules that read the same text"); }
TEST_F(LabelShapesTest, TheSameCutOrWholeAndTwice) { expectShape("the same cut or whole, and twice"); }
TEST_F(LabelShapesTest, OrdinaryTextThatHoldsALabelWord) { expectShape("ordinary text that holds a label word"); }
TEST_F(LabelShapesTest, NamesAndOptionsThatHoldAPassword) { expectShape("names and options that hold a password"); }
TEST_F(LabelShapesTest, NameMadeATokenThatLooksRandom) { expectShape("name made a token that looks random"); }

}  // namespace
