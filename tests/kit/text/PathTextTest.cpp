#include "kit/text/PathText.hpp"

#include <gtest/gtest.h>

namespace {

TEST(PathText, BasenameIsTheLastPathComponent) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/tmp/scratch.tiff", "scratch.tiff"}, {"/tmp/", "tmp"}, {"scratch///", "scratch"}, {"plain", "plain"},
        {"/", "/"}, {"//", "/"}, {"", ""}, {"a//b", "b"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(basename(path), name) << path;
}

TEST(PathText, ExpandTildeOnlyTouchesALeadingHomeTilde) {
    EXPECT_EQ(expandTilde("~", "/home/u"), "/home/u");
    EXPECT_EQ(expandTilde("~/a", "/home/u"), "/home/u/a");
    EXPECT_EQ(expandTilde("~other/a", "/home/u"), "~other/a");
    EXPECT_EQ(expandTilde("/a/~/b", "/home/u"), "/a/~/b");
}

}  // namespace
