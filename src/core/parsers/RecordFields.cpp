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
