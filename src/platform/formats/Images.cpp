#include "platform/formats/Images.hpp"

#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>

#include <utility>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb/stb_image_resize.h>

#include <csetjmp>
#include <cstdlib>

namespace {

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jumpBack(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); }

}  // namespace

namespace Images {

std::optional<Pixels> resized(Pixels pixels, int width, int height) {
    if (width == pixels.width && height == pixels.height) return pixels;
    Pixels out{width, height, std::vector<unsigned char>(std::size_t(width) * std::size_t(height) * 4)};
    if (!stbir_resize_uint8_generic(pixels.rgba.data(), pixels.width, pixels.height, 0, out.rgba.data(), width,
                                    height, 0, 4, 3, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT,
                                    STBIR_COLORSPACE_SRGB, nullptr))
        return std::nullopt;
    return out;
}

std::optional<std::string> jpeg(const Pixels& pixels, int quality) {
    jpeg_compress_struct info{};
    JpegErrors errors{};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jumpBack;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return std::nullopt;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(pixels.width);
    info.image_height = JDIMENSION(pixels.height);
    info.input_components = 4;
    info.in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        auto* row = const_cast<unsigned char*>(pixels.rgba.data()) +
                    std::size_t(info.next_scanline) * std::size_t(pixels.width) * 4;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

}  // namespace Images
