#include "kit/story/Catalog.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) out.push_back(line);
    return out;
}

std::string lineOf(const std::vector<std::string>& all, const std::string& name) {
    for (const auto& line : all)
        if (line.starts_with("- " + name + " ")) return line;
    return {};
}

TEST(Catalog, TheManifestShowsEveryComponentWithItsPropsInKeyOrder) {
    const std::string manifest = Catalog::manifest();
    const auto all = lines(manifest);
    ASSERT_EQ(all.size(), 70u);
    EXPECT_FALSE(manifest.ends_with("\n"));
    EXPECT_EQ(all.front(), lineOf(all, "Column"));
    EXPECT_TRUE(all.back().starts_with("- Fireworks "));
    EXPECT_EQ(lineOf(all, "Column"),
              "- Column (has children) \u2014 vertical stack of children \u00b7 align:start|center|end|stretch "
              "gap:0\u201340 main:start|center|end");
    EXPECT_EQ(lineOf(all, "Sticker"), "- Sticker \u2014 a tilted colored sticker with text \u00b7 text:text tilt:-12\u201312");
    EXPECT_EQ(lineOf(all, "Divider"), "- Divider \u2014 a thin line");
    EXPECT_EQ(lineOf(all, "Center"), "- Center (has children) \u2014 centers its one child");
    EXPECT_TRUE(lineOf(all, "BarList").ends_with(" \u00b7 bind:top_files|apps"));
    EXPECT_TRUE(lineOf(all, "GitStory").ends_with(" \u00b7 commits:$facts bind:git_log prs:$facts pulls:$facts pushes:$facts"));
    EXPECT_TRUE(lineOf(all, "StatRow").ends_with(" \u00b7 items:[{value:$facts,label}]"));

    // The LLM prompt carries the manifest byte for byte: any change must be reviewed here.
    std::ifstream golden(std::string(REVEDOZOVEZ_FIXTURES) + "/story/manifest.txt");
    std::stringstream expected;
    expected << golden.rdbuf();
    EXPECT_EQ(manifest + "\n", expected.str());
}

TEST(Catalog, LooksUpComponentsAndSources) {
    ASSERT_EQ(Catalog::all().size(), 70u);
    const Catalog::Comp* big = Catalog::byName("BigNumber");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->required, std::vector<std::string>{"value"});
    ASSERT_NE(big->prop("decimals"), nullptr);
    EXPECT_EQ(big->prop("decimals")->high, 2);
    EXPECT_EQ(big->props.front().first, "value");  // declaration order
    EXPECT_EQ(Catalog::byName("Intro"), nullptr);

    const auto& sources = Catalog::sources();
    ASSERT_EQ(sources.size(), 22u);
    std::vector<std::string> personal;
    for (const auto& [name, source] : sources)
        if (source.personal) personal.push_back(name);
    EXPECT_EQ(personal, (std::vector<std::string>{"prompts", "sessions", "titles"}));
    EXPECT_EQ(sources.at("gaps").describe, "quiet stretches [{name:\"12:10\u201313:40\",n:minutes}]");
    // Every bind names a known source.
    for (const auto& comp : Catalog::all())
        for (const auto& [key, kind] : comp.props)
            if (kind.type == Catalog::Kind::Type::bind) {
                for (const auto& source : kind.words) EXPECT_TRUE(sources.contains(source)) << comp.name << " " << source;
            }
}

}  // namespace
