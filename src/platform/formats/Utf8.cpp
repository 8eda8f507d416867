#include "platform/formats/Utf8.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace Utf8 {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

struct Lead {
    int length = 0;                // 0: not a lead byte
    unsigned char low = 0x80;      // range of the byte after the lead
    unsigned char high = 0xBF;
};

// Well-formed sequences by lead byte; the narrowed second-byte ranges exclude overlong forms,
// surrogates and values above U+10FFFF.
constexpr Lead leadOf(unsigned char byte) {
    if (byte >= 0xC2 && byte <= 0xDF) return {2};
    if (byte == 0xE0) return {3, 0xA0, 0xBF};
    if (byte == 0xED) return {3, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF) return {3};
    if (byte == 0xF0) return {4, 0x90, 0xBF};
    if (byte >= 0xF1 && byte <= 0xF3) return {4};
    if (byte == 0xF4) return {4, 0x80, 0x8F};
    return {};
}

// leadOf for every byte, looked up rather than worked out on each byte of a text.
constexpr auto leads = [] {
    std::array<Lead, 256> all{};
    for (int byte = 0; byte < 256; ++byte) all[byte] = leadOf(static_cast<unsigned char>(byte));
    return all;
}();

// How many bytes from `at` form a valid sequence (its full length) or the maximal invalid
// subpart (shorter, at least 1).
size_t sequenceAt(std::string_view bytes, size_t at, bool& valid) {
    const Lead& lead = leads[static_cast<unsigned char>(bytes[at])];
    valid = false;
    if (lead.length == 0) return 1;
    size_t taken = 1;
    for (; taken < size_t(lead.length) && at + taken < bytes.size(); ++taken) {
        const auto byte = static_cast<unsigned char>(bytes[at + taken]);
        const unsigned char low = taken == 1 ? lead.low : 0x80;
        const unsigned char high = taken == 1 ? lead.high : 0xBF;
        if (byte < low || byte > high) return taken;
    }
    valid = taken == size_t(lead.length);
    return taken;
}

}  // namespace

bool valid(std::string_view bytes) {
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = at + bytes.size();
    while (at < end) {
        if (*at < 0x80) {
            // Logs are mostly ASCII: the ASCII bytes among the next eight are passed at once.
            if (end - at < 8) {
                ++at;
                continue;
            }
            std::uint64_t eight = 0;
            std::memcpy(&eight, at, 8);
            const std::uint64_t high = eight & 0x8080808080808080u;
            if (high == 0) at += 8;
            else if constexpr (std::endian::native == std::endian::little) at += std::countr_zero(high) / 8;
            else ++at;
            continue;
        }
        const Lead& lead = leads[*at];
        if (lead.length == 0 || end - at < lead.length || at[1] < lead.low || at[1] > lead.high) return false;
        if (lead.length >= 3 && (at[2] & 0xC0) != 0x80) return false;
        if (lead.length == 4 && (at[3] & 0xC0) != 0x80) return false;
        at += lead.length;
    }
    return true;
}

std::string lossy(std::string_view bytes) {
    if (valid(bytes)) return std::string(bytes);
    std::string text;
    text.reserve(bytes.size());
    size_t at = 0;
    while (at < bytes.size()) {
        if (static_cast<unsigned char>(bytes[at]) < 0x80) {
            text.push_back(bytes[at++]);
            continue;
        }
        bool valid = false;
        const size_t length = sequenceAt(bytes, at, valid);
        if (valid) text.append(bytes.substr(at, length));
        else text.append(replacement);
        at += length;
    }
    return text;
}

}  // namespace Utf8
