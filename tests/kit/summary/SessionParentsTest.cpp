#include "kit/summary/Summarizer.hpp"

#include "TempDir.hpp"

#include <gtest/gtest.h>

namespace {

const std::string kParent = "0a1b2c3d-4e5f-6789-abcd-ef0123456789";

class ScratchParent : public ::testing::Test {
protected:
    std::string write(const std::string& bytes) { return dir_.write("session.jsonl", bytes); }

    TempDir dir_;
};

TEST_F(ScratchParent, PathNamesTheParentWithoutOpeningTheFile) {
    // Neither path exists: a match in the path needs no file.
    EXPECT_EQ(Summarizer::scratchParent("/x/" + kParent + "/scratchpad/t.jsonl"), kParent);
    EXPECT_EQ(Summarizer::scratchParent("/x/" + kParent + "-scratchpad-2.jsonl"), kParent);
    EXPECT_EQ(Summarizer::scratchParent("/x/" + kParent + "_scratchpad"), std::nullopt);
}

TEST_F(ScratchParent, NothingForNoPathAMissingFileOrUpperCase) {
    EXPECT_EQ(Summarizer::scratchParent(std::nullopt), std::nullopt);
    EXPECT_EQ(Summarizer::scratchParent(dir_.file("missing.jsonl")), std::nullopt);
    EXPECT_EQ(Summarizer::scratchParent("/x/0A1B2C3D-4E5F-6789-ABCD-EF0123456789/scratchpad"), std::nullopt);
    EXPECT_EQ(Summarizer::scratchParent(write("{\"cwd\":\"/t/0A1B2C3D-4E5F-6789-ABCD-EF0123456789/scratchpad\"}")),
              std::nullopt);
}

TEST_F(ScratchParent, OnlyTheFirst4096BytesOfTheFileCount) {
    const std::string match = kParent + "/scratchpad";
    // The match ends exactly at byte 4096: found.
    EXPECT_EQ(Summarizer::scratchParent(write(std::string(4096 - match.size(), ' ') + match)), kParent);
    // One byte later it ends after the head: not found.
    EXPECT_EQ(Summarizer::scratchParent(write(std::string(4097 - match.size(), ' ') + match)), std::nullopt);
}

TEST_F(ScratchParent, InvalidUtf8InTheHeadDoesNotHideAMatch) {
    std::string head = "\xff\xfe garbage \xc3 then \xe2\x82 {\"cwd\":\"/tmp/" + kParent + "-scratchpad\"}";
    EXPECT_EQ(Summarizer::scratchParent(write(head)), kParent);
    // A multi-byte character cut off at byte 4096 must not disturb a match before it.
    std::string cut = "{\"cwd\":\"/" + kParent + "/scratchpad\"}";
    cut += std::string(4095 - cut.size(), ' ') + "\xe2\x82\xac";
    EXPECT_EQ(Summarizer::scratchParent(write(cut)), kParent);
}

TEST(ParentLookupHook, AbsentFindsNothingAndAThrowingLookupIsNoParent) {
    ParentLookup none;
    EXPECT_FALSE(none);
    EXPECT_EQ(none("s", "t", std::nullopt), std::nullopt);
    ParentLookup throwing([](const std::string&, const std::string&, const std::optional<std::string>&)
                              -> std::optional<std::string> { throw std::runtime_error("broken"); });
    EXPECT_TRUE(throwing);
    EXPECT_EQ(throwing("s", "t", std::nullopt), std::nullopt);
}

}  // namespace
