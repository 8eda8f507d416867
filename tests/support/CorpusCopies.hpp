#pragma once
// Header-only, so that the benchmarks can use it without the test support library.
#include "Corpus.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

// Real volumes from a small corpus: its Claude transcripts copied over and over into a home,
// each copy with session, record, message, request and tool ids of its own, so that neither
// this system nor a usage scanner takes two copies for one.
namespace CorpusCopies {

inline bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether `text` at `at` holds a UUID (8-4-4-4-12 hexadecimal digits).
inline bool uuidAt(std::string_view text, std::size_t at) {
    constexpr std::string_view shape = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
    if (at + shape.size() > text.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == '-' ? text[at + i] != '-' : !isHex(text[at + i])) return false;
    return true;
}

// The text of copy `n`: every UUID starts with n in three hex digits in place of its own first
// three, and every Anthropic message, request and tool id gets "c<n>_" after its prefix; the same
// id becomes the same new id everywhere, so the copy's links hold.
inline std::string copyText(std::string_view text, unsigned n) {
    static constexpr std::string_view prefixes[] = {"\"msg_", "\"req_", "\"toolu_"};
    static constexpr char digits[] = "0123456789abcdef";
    const std::string mark = "c" + std::to_string(n) + "_";
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t at = 0; at < text.size();) {
        if (isHex(text[at]) && (at == 0 || !isHex(text[at - 1])) && uuidAt(text, at)) {
            out += digits[(n >> 8) & 15];
            out += digits[(n >> 4) & 15];
            out += digits[n & 15];
            out.append(text.substr(at + 3, 33));
            at += 36;
            continue;
        }
        bool marked = false;
        for (const std::string_view prefix : prefixes)
            if (text.substr(at, prefix.size()) == prefix) {
                out.append(prefix);
                out += mark;
                at += prefix.size();
                marked = true;
                break;
            }
        if (!marked) out += text[at++];
    }
    return out;
}

// Copies the corpus's Claude transcripts into `home`'s ~/.claude/projects until at least
// `minBytes` are there, copy n in its own project folder; the bytes placed.
inline std::int64_t placeClaude(const std::string& home, std::int64_t minBytes) {
    const auto logs = Corpus::claudeLogs();
    std::int64_t bytes = 0;
    for (unsigned n = 0; bytes < minBytes && !logs.empty() && n < 4096; ++n) {
        const std::string folder = home + "/.claude/projects/copy" + std::to_string(n);
        std::filesystem::create_directories(folder);
        int file = 0;
        for (const auto& log : logs) {
            std::ifstream in(log, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const std::string copy = copyText(text, n);
            std::ofstream(folder + "/" + std::to_string(file++) + "-" + copyText(std::filesystem::path(log).filename().string(), n),
                          std::ios::binary)
                << copy;
            bytes += std::int64_t(copy.size());
        }
    }
    return bytes;
}

}  // namespace CorpusCopies
