#pragma once
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

// A file's whole content, as a test looks at what was written; absent when it cannot be opened.
inline std::optional<std::string> fileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
