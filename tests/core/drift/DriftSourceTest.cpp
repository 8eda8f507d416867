#include "core/drift/DriftSource.hpp"

#include <gtest/gtest.h>

namespace {

TEST(DriftSourceTest, EntryPointFirstThenFolder) {
    struct Case {
        const char* path;
        std::optional<std::string> entrypoint;
        const char* source;
    };
    const std::string desktop = "/h/.config/Claude/local-agent-mode-sessions/s/.claude/projects/p/a.jsonl";
    const std::string code = "/h/.claude/projects/p/a.jsonl";
    const Case cases[] = {
        {desktop.c_str(), std::nullopt, "claude-desktop"},
        {code.c_str(), std::nullopt, "claude-code"},
        {desktop.c_str(), "cli", "claude-code"},
        {code.c_str(), "local-agent", "claude-desktop"},
        {code.c_str(), "claude-desktop", "claude-desktop"},
        {desktop.c_str(), "", "claude-code"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Drift::claudeSource(c.path, c.entrypoint), c.source) << c.path << " " << c.entrypoint.value_or("-");
}

}  // namespace
