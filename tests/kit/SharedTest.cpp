#include "kit/Shared.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

TEST(Shared, FirstMatchGivesTheGroupOrNothing) {
    EXPECT_EQ(firstMatch("Error: Exit code 127\n", R"(^(?:Error: )?Exit code (\d+))", 1), "127");
    EXPECT_EQ(firstMatch("abc", "b", 0), "b");
    EXPECT_EQ(firstMatch("abc", "x(y)", 1), std::nullopt);       // no match
    EXPECT_EQ(firstMatch("abc", "a(x)?", 1), std::nullopt);      // group took no part
    EXPECT_EQ(firstMatch("abc", "a(b)", 2), std::nullopt);       // no such group
    EXPECT_EQ(firstMatch("abc", "a(b", 1), std::nullopt);        // does not compile
    EXPECT_EQ(firstMatch("on AXButton 'Save'", R"(on (AX\w+(?: '[^']*')?))", 1), "AXButton 'Save'");
    // Patterns are kept once compiled: the same text again answers for the new input.
    EXPECT_EQ(firstMatch("xbz", "a(b)|x(b)", 2), "b");
    EXPECT_EQ(firstMatch("abz", "a(b)|x(b)", 2), std::nullopt);
    EXPECT_EQ(firstMatch("a(b", "a(b", 0), std::nullopt);
}

TEST(Shared, BasenameIsTheLastPathComponent) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/tmp/scratch.tiff", "scratch.tiff"}, {"/tmp/", "tmp"}, {"scratch///", "scratch"}, {"plain", "plain"},
        {"/", "/"}, {"//", "/"}, {"", ""}, {"a//b", "b"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(basename(path), name) << path;
}

TEST(Shared, ExpandTildeOnlyTouchesALeadingHomeTilde) {
    EXPECT_EQ(expandTilde("~", "/home/u"), "/home/u");
    EXPECT_EQ(expandTilde("~/a", "/home/u"), "/home/u/a");
    EXPECT_EQ(expandTilde("~other/a", "/home/u"), "~other/a");
    EXPECT_EQ(expandTilde("/a/~/b", "/home/u"), "/a/~/b");
}

TEST(Shared, StrAndNumReadOnlyTheirOwnKind) {
    const auto record = nlohmann::json::parse(
        R"({"t":"x","n":2.5,"i":-3,"yes":true,"no":false,"spelled":"12","list":[1],"obj":{"k":"v"},"nil":null})");
    EXPECT_EQ(str(record, "t"), "x");
    EXPECT_EQ(str(record, "n"), std::nullopt);
    EXPECT_EQ(str(record, "nil"), std::nullopt);
    EXPECT_EQ(str(record, "missing"), std::nullopt);
    EXPECT_EQ(str(member(record, "obj"), "k"), "v");
    EXPECT_EQ(str(member(member(record, "t"), "k"), "x"), std::nullopt);  // lookups on a text are safe
    EXPECT_EQ(num(record, "n"), 2.5);
    EXPECT_EQ(num(record, "i"), -3.0);
    EXPECT_EQ(num(record, "yes"), 1.0);
    EXPECT_EQ(num(record, "no"), 0.0);
    EXPECT_EQ(num(record, "spelled"), std::nullopt);
    EXPECT_EQ(num(record, "list"), std::nullopt);
    EXPECT_EQ(num(record, "obj"), std::nullopt);
    EXPECT_EQ(num(nlohmann::json::parse("18446744073709551615")), 18446744073709551615.0);
    const nlohmann::json* absent = nullptr;
    EXPECT_EQ(str(absent), std::nullopt);
    EXPECT_EQ(num(absent), std::nullopt);
    EXPECT_EQ(str(&record["t"]), "x");
}

TEST(Shared, JsonParsesOnlyObjects) {
    EXPECT_EQ(json("{}"), nlohmann::json::object());
    EXPECT_EQ(json(R"({"a":[1,{"b":null}]})"), nlohmann::json::parse(R"({"a":[1,{"b":null}]})"));
    EXPECT_EQ(json("[1,2]"), std::nullopt);
    EXPECT_EQ(json("\"text\""), std::nullopt);
    EXPECT_EQ(json("{\"a\":"), std::nullopt);
    EXPECT_EQ(json("{\"a\":\"\xFF\"}"), std::nullopt);
    EXPECT_EQ(json(std::nullopt), std::nullopt);
    EXPECT_EQ(json(str(nlohmann::json("{\"k\":1}"))), nlohmann::json({{"k", 1}}));
    const auto nested = [](int depth) {
        return "{\"a\":" + std::string(static_cast<std::size_t>(depth - 1), '[') +
               std::string(static_cast<std::size_t>(depth - 1), ']') + "}";
    };
    EXPECT_TRUE(json(nested(maxJsonDepth)));
    EXPECT_EQ(json(nested(maxJsonDepth + 1)), std::nullopt);
    EXPECT_EQ(json(nested(100'000)), std::nullopt);
}

TEST(Shared, ShortCommandKeepsTheFirstLineWithoutCdSteps) {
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

TEST(Shared, CommandCategoryByFirstKeywordList) {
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
