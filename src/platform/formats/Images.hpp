#pragma once
#include <optional>
#include <string>
#include <vector>

// Four bytes per pixel: red, green, blue, alpha; rows top to bottom.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
};

namespace Images {

// The picture at another size (stb_image_resize, sRGB); absent when it cannot be made. A picture
// already at that size is handed back as it came: moved in, it is never copied.
std::optional<Pixels> resized(Pixels pixels, int width, int height);
// JPEG (libjpeg-turbo) at a quality of 1 to 100; absent when encoding fails.
std::optional<std::string> jpeg(const Pixels& pixels, int quality);

}  // namespace Images
