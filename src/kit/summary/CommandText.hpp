#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// A shell command for display: trimmed, its first line, leading "cd DIR &&" / "cd DIR;" steps
// removed, and cut to n characters followed by "…" when longer.
std::string shortCommand(std::string_view command, std::size_t n);

// "git", "test", "install", "build", "net", "fs" or "other", by keywords of the command's
// first line (lower-cased, leading cd steps removed).
std::string commandCategory(std::string_view command);
