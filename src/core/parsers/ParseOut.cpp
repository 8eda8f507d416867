#include "core/parsers/ParseOut.hpp"

#include "kit/Shared.hpp"

std::optional<nlohmann::json> decodeRecord(std::string_view line) {
    return json(line);
}

std::pair<int64_t, int64_t> patchCounts(const std::vector<std::string>& lines) {
    int64_t added = 0;
    int64_t removed = 0;
    for (const auto& line : lines) {
        if (line.starts_with('+') && !line.starts_with("+++")) ++added;
        if (line.starts_with('-') && !line.starts_with("---")) ++removed;
    }
    return {added, removed};
}

std::optional<std::string> actionType(std::string_view action) {
    static constexpr std::pair<std::string_view, std::string_view> typeOfAction[] = {
        {"click", "click"}, {"left_click", "click"}, {"right_click", "click"},
        {"double_click", "click"}, {"triple_click", "click"}, {"middle_click", "click"},
        {"tap", "click"},
        {"type", "type"}, {"write", "type"}, {"fill", "type"},
        {"key", "key"}, {"press_key", "key"}, {"presskey", "key"}, {"hotkey", "key"},
        {"scroll", "scroll"}, {"scroll_to", "scroll"},
        {"drag", "drag"}, {"left_click_drag", "drag"},
        {"screenshot", "screenshot"}, {"zoom", "screenshot"}, {"get_screenshot", "screenshot"},
        {"getscreenshot", "screenshot"},
        {"open_application", "app_open"}, {"open_app", "app_open"},
        {"navigate", "web"}, {"goto", "web"},
    };
    for (const auto& [name, type] : typeOfAction)
        if (name == action) return std::string(type);
    return std::nullopt;
}
