#pragma once
#include <string>
#include <string_view>

// The last path component: the part after the last "/", trailing "/" ignored ("/" stays "/").
std::string basename(std::string_view path);

// `path` with a leading "~" (alone or before "/") replaced by `home`.
std::string expandTilde(std::string_view path, std::string_view home);
