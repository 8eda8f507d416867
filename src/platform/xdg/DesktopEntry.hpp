#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Desktop entries: "<dataDir>/applications/<id>.desktop", read for other applications' names
// and icons, and written for ours.
namespace DesktopEntry {

// Only the characters of desktop file ids, never a leading ".": an id from a log can never
// name a file outside the folder it is looked up in.
bool isSafeId(std::string_view id);

// The unlocalised `key` of the "[Desktop Entry]" group, from the first data folder whose entry
// for `appId` holds a non-empty one; absent for an unsafe id.
std::optional<std::string> value(const std::vector<std::string>& dataDirs, std::string_view appId, std::string_view key);

// `argument` as one quoted argument of an Exec key, escaped for the key's string value (a
// path with blanks, "$" or "%" stays one argument, taken as it is); nothing for text that
// cannot stand in a key (a control character).
std::optional<std::string> execArgument(std::string_view argument);

}  // namespace DesktopEntry
