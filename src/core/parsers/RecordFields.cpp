#include "core/parsers/RecordFields.hpp"

#include "kit/json/JsonAccess.hpp"

std::optional<std::string> firstText(const nlohmann::json& value, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys)
        if (auto text = str(value, key)) return text;
    return std::nullopt;
}

std::string withoutAll(std::string_view text, std::string_view piece) {
    // Copied once, between the occurrences: erasing each in place moved the rest every time.
    std::string kept;
    kept.reserve(text.size());
    std::size_t from = 0;
    for (auto at = text.find(piece); at != std::string_view::npos; at = text.find(piece, from)) {
        kept.append(text, from, at - from);
        from = at + piece.size();
    }
    kept.append(text, from);
    return kept;
}
