#pragma once
#include "platform/files/Paths.hpp"

#include <optional>
#include <string>
#include <string_view>

// The folder of event screenshots and the guarded reader of the images in it.
namespace Frames {

// "frames" beside the store, in the support folder, shared by every store profile. Creates the
// folder (0700) when missing; a failure to create it is left to the writers that use it.
std::string dir(const Paths& paths);

// The whole file at `path` ("~" meaning `home`, symbolic links followed) when it is a PNG, JPEG,
// GIF, WebP or ISO media (HEIC, AVIF) image of 13 to 14,999,999 bytes; absent otherwise.
// A file outside those sizes is never opened.
std::optional<std::string> readImage(std::string_view path, std::string_view home);

}  // namespace Frames
