#include "core/parsers/RecordFields.hpp"

#include "kit/json/JsonAccess.hpp"

std::optional<std::string> firstText(const nlohmann::json& value, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys)
        if (auto text = str(value, key)) return text;
    return std::nullopt;
}

std::string withoutAll(std::string text, std::string_view piece) {
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at)) text.erase(at, piece.size());
    return text;
}

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
    std::string result;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) result += separator;
        result += texts[i];
    }
    return result;
}
