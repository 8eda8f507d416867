// Images for the phone: screenshots made smaller, application icons made into PNGs.
#include "core/outbox/Outbox.hpp"

#include "platform/formats/Images.hpp"
#include "platform/xdg/IconProvider.hpp"

#include <png.h>
#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <memory>

namespace {

constexpr std::size_t keepBelowBytes = 120'000;
constexpr int thumbnailSide = 1280;
constexpr int jpegQuality = 60;
constexpr int iconSide = 96;
// A small file can claim a huge picture; nothing larger than this is decoded.
constexpr std::uint64_t maxPixels = 100'000'000;

bool sizeAllowed(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width * height <= maxPixels;
}

std::optional<Pixels> decodePNG(std::string_view bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
    if (!sizeAllowed(image.width, image.height)) {
        png_image_free(&image);
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGBA;
    Pixels pixels{int(image.width), int(image.height), std::vector<unsigned char>(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, pixels.rgba.data(), 0, nullptr)) return std::nullopt;
    return pixels;
}

std::optional<std::string> encodePNG(const Pixels& pixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(pixels.width);
    image.height = png_uint_32(pixels.height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.rgba.data(), 0, nullptr)) return std::nullopt;
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.rgba.data(), 0, nullptr)) return std::nullopt;
    out.resize(size);
    return out;
}

// libjpeg reports errors by calling error_exit, which must not return: jump back instead.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jumpBack(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); }

bool decodeJPEGInto(std::string_view bytes, Pixels& pixels) {
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jumpBack;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    if (!sizeAllowed(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    pixels.width = int(info.output_width);
    pixels.height = int(info.output_height);
    pixels.rgba.resize(std::size_t(pixels.width) * std::size_t(pixels.height) * 4);
    while (info.output_scanline < info.output_height) {
        unsigned char* row = pixels.rgba.data() + std::size_t(info.output_scanline) * std::size_t(pixels.width) * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

std::optional<Pixels> decode(std::string_view bytes) {
    if (bytes.size() >= 8 && bytes.substr(0, 8) == "\x89PNG\r\n\x1a\n") return decodePNG(bytes);
    Pixels pixels;
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xFF\xD8\xFF" && decodeJPEGInto(bytes, pixels)) return pixels;
    return std::nullopt;
}

}  // namespace

std::string Outbox::shrink(const std::string& image) {
    if (image.size() <= keepBelowBytes) return image;
    auto pixels = decode(image);
    if (!pixels) return image;
    const int longer = std::max(pixels->width, pixels->height);
    const double scale = std::min(1.0, double(thumbnailSide) / longer);
    const int width = std::max(1, int(std::lround(pixels->width * scale)));
    const int height = std::max(1, int(std::lround(pixels->height * scale)));
    const auto thumbnail = Images::resized(std::move(*pixels), width, height);
    const auto jpeg = thumbnail ? Images::jpeg(*thumbnail, jpegQuality) : std::nullopt;
    if (!jpeg) return image;
    return jpeg->size() < image.size() ? *jpeg : image;
}

std::optional<std::string> Outbox::iconPNG(const IconProvider& icons, std::string_view bundle) {
    const auto image = icons.iconImage(bundle);
    auto pixels = image ? decode(*image) : std::nullopt;
    const auto icon = pixels ? Images::resized(std::move(*pixels), iconSide, iconSide) : std::nullopt;
    if (!icon) return std::nullopt;
    return encodePNG(*icon);
}
