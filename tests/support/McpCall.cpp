#include "McpCall.hpp"

#include "ShellOutput.hpp"
#include "SocketPeer.hpp"
#include "kit/text/Text.hpp"

using Json = nlohmann::json;

Json mcpReply(const std::string& path, const std::string& tool, const Json& arguments) {
    SocketPeer peer(path);
    peer.write(Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"},
                    {"params", {{"name", tool}, {"arguments", arguments}}}}
                   .dump() +
               "\n");
    auto line = peer.readLine(std::chrono::seconds(30));
    return line ? Json::parse(*line) : Json();
}

std::string scannedPairingCode(const Json& result, const TempDir& scratch) {
    if (result["isError"] != false || result["content"][0]["type"] != "image") return "";
    const auto png = Text::fromBase64(result["content"][0]["data"].get<std::string>());
    if (!png) return "";
    const std::string file = scratch.write("code.png", *png);
    return shellOutput("/usr/bin/zbarimg --quiet --raw -Sbinary '" + file + "'");
}
