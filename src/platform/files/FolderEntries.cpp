#include "platform/files/FolderEntries.hpp"

#include <filesystem>

std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> entries;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(folder + "/" + it->path().filename().string());
    return entries;
}
