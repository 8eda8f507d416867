#pragma once
// Random characters of an alphabet, for made-up tokens and texts; never real keys.
#include <cstddef>
#include <random>
#include <string>
#include <string_view>

inline std::string randomText(std::mt19937& random, std::string_view alphabet, std::size_t length) {
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += alphabet[pick(random)];
    return text;
}
