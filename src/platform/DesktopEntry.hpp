#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Installed desktop entries: "<dataDir>/applications/<id>.desktop".
namespace DesktopEntry {

// Only the characters of desktop file ids, never a leading ".": an id from a log can never
// name a file outside the folder it is looked up in.
bool isSafeId(std::string_view id);

// The unlocalised `key` of the "[Desktop Entry]" group, from the first data folder whose entry
// for `appId` holds a non-empty one; absent for an unsafe id.
std::optional<std::string> value(const std::vector<std::string>& dataDirs, std::string_view appId, std::string_view key);

}  // namespace DesktopEntry
