#pragma once
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Strict reading of JSON documents into plain records: a value must be of its field's kind
// (an integer must fit in 64 signed bits), a required key that is missing fails the whole
// record, and keys that are not fields are ignored. Nothing here throws.
//
// A record type T is read by a `bool read(const nlohmann::json&, T&)` in T's own namespace,
// which the lists, maps and `decode` below find by its argument type.
namespace JsonRead {

inline bool read(const nlohmann::json& value, std::string& out) {
    if (!value.is_string()) return false;
    out = value.get<std::string>();
    return true;
}

inline bool read(const nlohmann::json& value, bool& out) {
    if (!value.is_boolean()) return false;
    out = value.get<bool>();
    return true;
}

inline bool read(const nlohmann::json& value, double& out) {
    if (!value.is_number()) return false;
    out = value.get<double>();
    return true;
}

inline bool read(const nlohmann::json& value, std::int64_t& out) {
    if (!value.is_number_integer()) return false;
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return false;
    out = value.get<std::int64_t>();
    return true;
}

template <class T>
bool read(const nlohmann::json& value, std::vector<T>& out);
template <class T, class Less>
bool read(const nlohmann::json& value, std::map<std::string, T, Less>& out);

template <class T>
bool read(const nlohmann::json& value, std::vector<T>& out) {
    if (!value.is_array()) return false;
    out.clear();
    for (const auto& item : value)
        if (!read(item, out.emplace_back())) return false;
    return true;
}

template <class T, class Less>
bool read(const nlohmann::json& value, std::map<std::string, T, Less>& out) {
    if (!value.is_object()) return false;
    out.clear();
    for (const auto& [key, item] : value.items())
        if (!read(item, out[key])) return false;
    return true;
}

// A key that must be there.
template <class T>
bool required(const nlohmann::json& object, const char* key, T& out) {
    const auto found = object.find(key);
    return found != object.end() && read(*found, out);
}

// A key that may be missing (or null); a value of the wrong kind still fails.
template <class T>
bool optional(const nlohmann::json& object, const char* key, std::optional<T>& out) {
    out.reset();
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return true;
    T value{};
    if (!read(*found, value)) return false;
    out = std::move(value);
    return true;
}

// A whole document read into a T; nothing when it is not JSON or does not fit.
template <class T>
std::optional<T> decode(std::string_view text) {
    const auto value = nlohmann::json::parse(text, nullptr, false);
    T out{};
    if (value.is_discarded() || !read(value, out)) return std::nullopt;
    return out;
}

}  // namespace JsonRead
