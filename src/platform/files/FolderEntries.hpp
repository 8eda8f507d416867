#pragma once
#include <string>
#include <vector>

// A folder's entries as full paths, in the order the file system lists them; nothing when the
// folder cannot be listed (what was listed before an error is kept).
std::vector<std::string> folderEntries(const std::string& folder);
