#include "core/control/Control.hpp"
#include "core/entry/Setup.hpp"
#include "platform/process/SpawnProcessRunner.hpp"

#include "FakeLog.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using nlohmann::json;

namespace {

// tests/mcp, beside the fixtures folder.
const std::string clientFolder = (std::filesystem::path(REVEDOZOVEZ_FIXTURES).parent_path() / "mcp").string();

FakeLog& serverLog() {
    static auto* log = new FakeLog;
    return *log;
}

}  // namespace

// The MCP socket as an agent's own MCP client sees it: the SDK's stdio transport, joined to the
// socket by a small bridge (as an agent's configuration would do with a stdio command).
TEST(McpClient, InitializesListsAndCallsATool) {
    const char* searchPath = std::getenv("PATH");
    auto node = Setup::findProgram("node", searchPath ? searchPath : "");
    if (!node) GTEST_SKIP() << "node is not installed";
    if (!std::filesystem::exists(clientFolder + "/node_modules/@modelcontextprotocol/sdk"))
        GTEST_SKIP() << "the MCP SDK is not installed in tests/mcp (scripts/setup installs it)";

    TempDir folder;
    const std::string path = folder.file("mcp.sock");
    std::vector<Control::Tool> tools = {
        Control::Tool("status", "How things are."),
        Control::Tool("keep_awake", "Lid session.",
                      {{"action", {{"type", "string"}, {"enum", {"setup", "start", "stop"}}}},
                       {"hours", {{"type", "number"}}}},
                      {"action"}),
    };
    Control::startMCP(path, tools, [](const std::string& name, const json& arguments, Control::Reply reply) {
        reply(Control::text(name + " with " + arguments.dump(), arguments.value("hours", 0) > 24));
    }, serverLog());

    SpawnProcessRunner runner;
    auto run = runner.run(*node, {clientFolder + "/client.mjs", path, "keep_awake", R"({"action":"start","hours":30})"});
    ASSERT_TRUE(run.ok) << run.out;
    json seen = json::parse(run.out, nullptr, false);
    ASSERT_TRUE(seen.is_object()) << run.out;

    EXPECT_EQ(seen["server"], json({{"name", "vazezi-ruvuru"}, {"version", "1.0"}}));
    EXPECT_EQ(seen["capabilities"], json({{"tools", json::object()}}));
    EXPECT_EQ(seen["instructions"],
              "Vazezi Ruvuru records what your agents do on this computer and shows it on your iPhone. "
              "Use `pair` to show the QR code, `status` to check on it.");
    ASSERT_EQ(seen["tools"].size(), 2u);
    EXPECT_EQ(seen["tools"][0]["name"], "status");
    EXPECT_EQ(seen["tools"][1]["inputSchema"]["required"], json::array({"action"}));
    EXPECT_EQ(seen["result"], json({{"content", {{{"type", "text"}, {"text", R"(keep_awake with {"action":"start","hours":30})"}}}},
                                    {"isError", true}}));
}
