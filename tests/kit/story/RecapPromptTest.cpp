#include "kit/story/Catalog.hpp"
#include "kit/story/RecapPrompt.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

TEST(RecapPrompt, TheFactsAreSentCutAndWithoutFrames) {
    Recap::Facts facts;
    for (int i = 0; i < 14; ++i) facts.stream.push_back({"c" + std::to_string(i), "ok", "other"});
    for (int i = 0; i < 7; ++i) facts.top_files.push_back({"f" + std::to_string(i), 1, 1, 0, {}, {}, {}, {}, {}});
    for (int i = 0; i < 12; ++i) facts.git_log.push_back({"commit", "m" + std::to_string(i), {}, "10:00", {}, true});
    facts.top_commands.push_back({"npm test", 5, 0, std::vector<Recap::Cmd>(5, {"npm test", "ok", "test"})});
    facts.frames = {"f_1"};

    const std::string prompt = Recap::promptV2(facts);
    ASSERT_TRUE(prompt.starts_with("FACTS:\n"));
    const auto sent = nlohmann::json::parse(prompt.substr(7));
    EXPECT_EQ(sent["stream"].size(), 12u);
    EXPECT_EQ(sent["stream"][11]["c"], "c11");
    EXPECT_EQ(sent["top_files"].size(), 5u);
    EXPECT_EQ(sent["git_log"].size(), 10u);
    EXPECT_EQ(sent["git_log"][0]["title"], "m2");
    EXPECT_EQ(sent["top_commands"][0]["samples"].size(), 2u);
    EXPECT_EQ(sent["frames"], nlohmann::json::array());
    EXPECT_EQ(Recap::daySignature(facts), "0-0-0-0-0");
}

TEST(RecapPrompt, TheSystemPromptCarriesTheManifestStylesAndSeed) {
    for (const auto& [seed, text] : std::vector<std::pair<int, std::string>>{{7, "(style seed: 7)."}, {999, "(style seed: 999)."}}) {
        const std::string system = Recap::systemV2(seed);
        EXPECT_NE(system.find(text), std::string::npos) << seed;
        EXPECT_NE(system.find("COMPONENTS (grouped by family):\n" + Catalog::manifest() + "\nNUMBERS: "), std::string::npos);
        EXPECT_NE(system.find("STYLE: pick \"palette\" from [ember,mint,signal,dusk,neon,paper-dark] and \"mood\" from "
                              "[bold,mono,soft,electric] to fit"),
                  std::string::npos);
        EXPECT_TRUE(system.ends_with("\"root\":{...}}]}"));
    }
}

}  // namespace
