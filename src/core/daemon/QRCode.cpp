#include "core/daemon/QRCode.hpp"

#include <png.h>
#include <qrencode.h>

#include <memory>

namespace QRCode {

bool Image::at(int row, int column) const {
    if (row < 0 || row >= height || column < 0 || column >= width) return false;
    return dark[std::size_t(row) * std::size_t(width) + std::size_t(column)];
}

std::optional<Image> image(std::string_view payload, Level level) {
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(payload.size()), reinterpret_cast<const unsigned char*>(payload.data()), 0,
                          level == Level::L ? QR_ECLEVEL_L : QR_ECLEVEL_M),
        &QRcode_free);
    if (!code || code->width <= 0) return std::nullopt;
    Image out;
    out.width = out.height = code->width + 2 * margin;
    out.dark.assign(std::size_t(out.width) * std::size_t(out.height), false);
    for (int row = 0; row < code->width; ++row) {
        for (int column = 0; column < code->width; ++column) {
            const bool dark = code->data[row * code->width + column] & 1;
            out.dark[std::size_t(row + margin) * std::size_t(out.width) + std::size_t(column + margin)] = dark;
        }
    }
    return out;
}

std::string terminal(const Image& image) {
    std::string out;
    for (int row = -2; row < image.height + 2; row += 2) {
        out += "\x1b[30;107m";
        for (int column = -2; column <= image.width + 1; ++column) {
            const bool upper = image.at(row, column);
            const bool lower = image.at(row + 1, column);
            out += upper && lower ? "\u2588" : upper ? "\u2580" : lower ? "\u2584" : " ";
        }
        out += "\x1b[0m\n";
    }
    return out;
}

namespace {

void appendToString(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void noFlush(png_structp) {}

}  // namespace

std::optional<std::string> png(const Image& image, int scale) {
    if (image.width <= 0 || image.height <= 0 || scale <= 0) return std::nullopt;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return std::nullopt;
    }
    std::string out;
    const png_uint_32 width = png_uint_32(image.width * scale);
    const png_uint_32 height = png_uint_32(image.height * scale);
    std::vector<png_byte> line(width);
    if (setjmp(png_jmpbuf(png))) {  // libpng reports its errors by jumping back here
        png_destroy_write_struct(&png, &info);
        return std::nullopt;
    }
    png_set_write_fn(png, &out, appendToString, noFlush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (png_uint_32 y = 0; y < height; ++y) {
        for (png_uint_32 x = 0; x < width; ++x) line[x] = image.at(int(y) / scale, int(x) / scale) ? 0 : 255;
        png_write_row(png, line.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace QRCode
