#include "SealedItems.hpp"

#include <png.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace SealedItems {

std::optional<std::string> inflateRaw(std::string_view compressed) {
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = uInt(compressed.size());
    std::string out;
    int result = Z_OK;
    while (result == Z_OK) {
        char buffer[65536];
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END) return std::nullopt;
    return out;
}

nlohmann::json openItem(std::string_view sealed, const SymmetricKey& key) {
    const auto plain = Box::open(sealed, key);
    const auto json = plain ? inflateRaw(*plain) : std::nullopt;
    if (!json) return nullptr;
    return nlohmann::json::parse(*json, nullptr, false);
}

std::string png(int width, int height, int noisyRows) {
    std::vector<unsigned char> pixels(std::size_t(width) * std::size_t(height) * 4);
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            const bool noisy = y < noisyRows;
            p[0] = noisy ? (unsigned char)random() : (unsigned char)(x * 255 / width);
            p[1] = noisy ? (unsigned char)random() : (unsigned char)(y * 255 / height);
            p[2] = noisy ? (unsigned char)random() : 128;
            p[3] = 255;
        }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::string out(size, '\0');
    png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
    out.resize(size);
    return out;
}

}  // namespace SealedItems
