#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// QR codes of the pairing payload: the symbol from libqrencode, drawn for a terminal with
// half blocks or as a PNG.
namespace QRCode {

enum class Level { L, M };

// One pixel per module, row 0 at the top; the generator's own quiet zone is included.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<bool> dark;  // width * height, row by row
    bool at(int row, int column) const;  // light outside the image
};

// The generator's quiet zone, in modules, on every side.
constexpr int margin = 2;

// The payload's UTF-8 bytes as a QR symbol; nothing when it does not fit in one.
std::optional<Image> image(std::string_view payload, Level level);

// Two module rows per line in black on bright white, framed by two light rows and columns.
std::string terminal(const Image& image);

// The image scaled by `scale` in both directions, 8-bit grey; nothing when encoding fails.
std::optional<std::string> png(const Image& image, int scale);

}  // namespace QRCode
