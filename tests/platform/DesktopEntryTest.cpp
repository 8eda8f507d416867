#include "platform/xdg/DesktopEntry.hpp"

#include <gtest/gtest.h>

// An Exec argument is quoted, and then escaped once more as the key's string value: a reader
// that undoes both gets the path back as one argument.
TEST(DesktopEntry, ExecArgumentKeepsAnyPathOneArgument) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"/opt/bin/tool", R"("/opt/bin/tool")"},
        {"/home/a b/tool", R"("/home/a b/tool")"},
        {"/x/$HOME/`id`/tool", R"("/x/\\$HOME/\\`id\\`/tool")"},
        {R"(/x/"q"/tool)", R"("/x/\\"q\\"/tool")"},
        {R"(/x/back\slash)", R"("/x/back\\\\slash")"},
        {"/x/50%u/tool", R"("/x/50%%u/tool")"},
        {"/x/line\nExec=/bin/evil", std::nullopt},
        {std::string("/x/tab\tand\x7f"), std::nullopt},
    };
    for (const auto& [path, quoted] : cases) EXPECT_EQ(DesktopEntry::execArgument(path), quoted) << path;
}
