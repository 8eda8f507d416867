#pragma once
#include "TempDir.hpp"

#include <nlohmann/json.hpp>

#include <string>

// One raw MCP tool call on the socket at `path`: the whole JSON-RPC reply (its "result" holds
// image items too); null when nothing answers within 30 s.
nlohmann::json mcpReply(const std::string& path, const std::string& tool,
                        const nlohmann::json& arguments = nlohmann::json::object());

// The payload of the QR code in a "pair" tool result, as a phone's camera reads it (zbarimg);
// empty when there is none. The picture is written to `scratch` for the reader.
std::string scannedPairingCode(const nlohmann::json& result, const TempDir& scratch);
