#include "kit/summary/CommandText.hpp"

#include <gtest/gtest.h>

namespace {

TEST(CommandText, ShortCommandKeepsTheFirstLineWithoutCdSteps) {
    const std::string line80(80, 'x');
    const std::vector<std::tuple<std::string, std::size_t, std::string>> cases = {
        {"cd /tmp && cd sub; npm test", 80, "npm test"},
        {"cd 'My Dir' && make", 80, "make"},
        {"cd \"a b\"   ;  ls", 80, "ls"},
        {"cd /tmp", 80, "cd /tmp"},            // not followed by && or ;
        {"cd /tmp || make", 80, "cd /tmp || make"},
        {"ls; cd /tmp && make", 80, "ls; cd /tmp && make"},  // only leading steps
        {"  \n git status \n git push", 80, "git status "},  // trimmed before the split
        {"echo a\r\necho b", 80, "echo a\r\necho b"},  // CR LF does not split
        {line80, 80, line80},
        {line80 + "y", 80, line80 + "\u2026"},
        {"\u00E9\u00E9\u00E9", 2, "\u00E9\u00E9\u2026"},
        {"", 80, ""},
    };
    for (const auto& [command, n, shortened] : cases) EXPECT_EQ(shortCommand(command, n), shortened) << command;
}

TEST(CommandText, CommandCategoryByFirstKeywordList) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"cd /tmp && cd sub; npm test", "test"},
        {"cd 'My Dir' && make", "build"},
        {"echo done && git push", "git"},
        {"xcodebuild test", "test"},
        {"xcodebuild -scheme App", "build"},
        {"npm install", "install"},
        {"npm info", "other"},
        {"makefile-lint", "other"},
        {"/usr/bin/make", "other"},
        {"GIT STATUS", "git"},
        {"(curl -s x)", "net"},
        {"cat a | grep b", "fs"},
        {"python3 -m pytest -q", "test"},
        {"", "other"},
    };
    for (const auto& [command, category] : cases) EXPECT_EQ(commandCategory(command), category) << command;
}

}  // namespace
