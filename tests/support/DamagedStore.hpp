#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

// Overwrites every page of a closed database file but the first with garbage: the file still
// opens as a database, but its tables cannot be read.
inline void damageAfterFirstPage(const std::string& path) {
    const auto size = std::filesystem::file_size(path);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(4096);
    for (std::uintmax_t at = 4096; at < size; ++at) file.put(char(at * 131 % 251));
}
