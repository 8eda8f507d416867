#include "kit/json/JSON.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace {

// Whole numbers are written without a fraction ("5", not "5.0"); they read back the same.
template <class J>
J jsonNumber(double value) {
    constexpr double exactLimit = 9'007'199'254'740'992.0;  // 2^53
    if (std::trunc(value) == value && std::fabs(value) < exactLimit) return J(std::int64_t(value));
    return J(value);
}

template <class J>
std::string write(const J& value) {
    std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // A "/" can only stand inside a string, so every one is escaped.
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

}  // namespace

std::optional<std::string> JSON::string() const {
    if (auto* text = std::get_if<std::string>(&value_)) return *text;
    return std::nullopt;
}

std::optional<double> JSON::number() const {
    if (auto* value = std::get_if<double>(&value_)) return *value;
    return std::nullopt;
}

std::optional<bool> JSON::boolean() const {
    if (auto* flag = std::get_if<bool>(&value_)) return *flag;
    return std::nullopt;
}

std::optional<JSON::Array> JSON::array() const {
    if (auto* items = std::get_if<Array>(&value_)) return *items;
    return std::nullopt;
}

template <class J>
std::optional<J> JSON::toJson() const {
    struct Visitor {
        std::optional<J> operator()(std::nullptr_t) const { return J(nullptr); }
        std::optional<J> operator()(bool flag) const { return J(flag); }
        std::optional<J> operator()(double value) const {
            if (!std::isfinite(value)) return std::nullopt;
            return jsonNumber<J>(value);
        }
        std::optional<J> operator()(const std::string& text) const { return J(text); }
        std::optional<J> operator()(const Array& items) const {
            J out = J::array();
            for (const JSON& item : items) {
                auto element = item.toJson<J>();
                if (!element) return std::nullopt;
                out.push_back(std::move(*element));
            }
            return out;
        }
    };
    return std::visit(Visitor{}, value_);
}

template std::optional<nlohmann::json> JSON::toJson() const;
template std::optional<nlohmann::ordered_json> JSON::toJson() const;

std::optional<JSON> JSON::fromJson(const nlohmann::json& value) {
    if (value.is_null()) return JSON::null();
    if (value.is_boolean()) return JSON::b(value.get<bool>());
    if (value.is_number()) return JSON::n(value.get<double>());
    if (value.is_string()) return JSON::s(value.get<std::string>());
    if (!value.is_array()) return std::nullopt;
    Array items;
    items.reserve(value.size());
    for (const auto& element : value) {
        auto item = fromJson(element);
        if (!item) return std::nullopt;
        items.push_back(std::move(*item));
    }
    return JSON::a(std::move(items));
}

template <class J>
std::optional<J> toJson(const JSONMap& map) {
    J out = J::object();
    for (const auto& [key, value] : map) {
        auto element = value.template toJson<J>();
        if (!element) return std::nullopt;
        out[key] = std::move(*element);
    }
    return out;
}

template std::optional<nlohmann::json> toJson(const JSONMap&);
template std::optional<nlohmann::ordered_json> toJson(const JSONMap&);

std::optional<std::string> textAt(const JSONMap& map, const std::string& key) {
    auto it = map.find(key);
    return it == map.end() ? std::nullopt : it->second.string();
}

std::optional<double> numberAt(const JSONMap& map, const std::string& key) {
    auto it = map.find(key);
    return it == map.end() ? std::nullopt : it->second.number();
}

std::optional<JSONMap> jsonMap(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    JSONMap map;
    for (const auto& [key, element] : value.items()) {
        auto item = JSON::fromJson(element);
        if (!item) return std::nullopt;
        map.emplace(key, std::move(*item));
    }
    return map;
}

std::string jsonText(const nlohmann::json& value) { return write(value); }
std::string jsonText(const nlohmann::ordered_json& value) { return write(value); }
