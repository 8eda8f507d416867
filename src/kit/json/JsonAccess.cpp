#include "kit/json/JsonAccess.hpp"

#include <nlohmann/json.hpp>

const nlohmann::json& member(const nlohmann::json& value, std::string_view key) {
    static const nlohmann::json missing;
    if (!value.is_object()) return missing;
    const auto found = value.find(key);
    return found == value.end() ? missing : *found;
}

std::optional<std::string> str(const nlohmann::json& value) {
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

std::optional<std::string> str(const nlohmann::json* value) {
    return value ? str(*value) : std::nullopt;
}

std::optional<std::string> str(const nlohmann::json& value, std::string_view key) {
    return str(member(value, key));
}

std::optional<std::string_view> strView(const nlohmann::json& value) {
    if (!value.is_string()) return std::nullopt;
    return value.get_ref<const std::string&>();
}

std::optional<std::string_view> strView(const nlohmann::json& value, std::string_view key) {
    return strView(member(value, key));
}

std::optional<double> num(const nlohmann::json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (!value.is_number()) return std::nullopt;
    return value.get<double>();
}

std::optional<double> num(const nlohmann::json* value) {
    return value ? num(*value) : std::nullopt;
}

std::optional<double> num(const nlohmann::json& value, std::string_view key) {
    return num(member(value, key));
}

std::optional<nlohmann::json> jsonValue(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    return boundedJson(*text);
}

std::optional<nlohmann::json> json(std::optional<std::string_view> text) {
    auto value = jsonValue(text);
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}
