#pragma once
#include <nlohmann/json.hpp>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Readings of decoded log records beyond `str` and `num`; a value of the wrong kind counts as absent.

// True for the boolean true and for the number 1, which the agents' logs use alike.
inline bool isTrue(const nlohmann::json& value) {
    if (value.is_boolean()) return value.get<bool>();
    return value.is_number() && value.get<double>() == 1.0;
}

// True for an array whose every element is an object (an empty one too).
inline bool isListOfObjects(const nlohmann::json& value) {
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const auto& e) { return e.is_object(); });
}

// The value when it is an object, else an empty object.
inline const nlohmann::json& objectOrEmpty(const nlohmann::json& value) {
    static const nlohmann::json empty = nlohmann::json::object();
    return value.is_object() ? value : empty;
}

// The text under the first of `keys` that holds one.
std::optional<std::string> firstText(const nlohmann::json& value, std::initializer_list<std::string_view> keys);

// `text` with every occurrence of `piece` removed.
std::string withoutAll(std::string_view text, std::string_view piece);

// The texts (strings or views) joined with `separator` between them, made at its full size at once.
template <class Texts>
std::string joined(const Texts& texts, std::string_view separator) {
    std::size_t size = 0;
    for (const auto& text : texts) size += std::string_view(text).size() + separator.size();
    std::string result;
    result.reserve(size);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) result += separator;
        result += texts[i];
    }
    return result;
}
