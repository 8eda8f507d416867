#pragma once
#include <string>
#include <string_view>

namespace Version {

// The version a build carries, "dev" for a build without one.
std::string orDev(std::string_view compiled);
// This build's version: the project's version compiled in.
std::string current();

}  // namespace Version
