#include "core/parsers/ParseOut.hpp"

#include "kit/json/JsonAccess.hpp"
#include "kit/text/Text.hpp"

#include <charconv>

namespace {

// The UTF-16 unit of the four hex digits at `at`, when they are there.
std::optional<unsigned> unitAt(std::string_view text, std::size_t at) {
    unsigned unit = 0;
    if (at + 4 > text.size()) return std::nullopt;
    auto [end, error] = std::from_chars(text.data() + at, text.data() + at + 4, unit, 16);
    if (error != std::errc() || end != text.data() + at + 4) return std::nullopt;
    return unit;
}

// JSON text with its invalid UTF-8 bytes and its escaped lone surrogates made U+FFFD, as the
// rest of the system reads text lossily.
std::string repaired(std::string_view line) {
    const std::string text = Text::lossyUtf8(line);
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] != '\\' || at + 1 >= text.size() || text[at + 1] != 'u') {
            // Any other escape is copied whole, so an escaped backslash never starts one.
            const std::size_t length = text[at] == '\\' ? std::min<std::size_t>(2, text.size() - at) : 1;
            out.append(text, at, length);
            at += length;
            continue;
        }
        const auto unit = unitAt(text, at + 2);
        const bool high = unit && *unit >= 0xD800 && *unit <= 0xDBFF;
        const bool low = unit && *unit >= 0xDC00 && *unit <= 0xDFFF;
        const auto next = high && at + 8 <= text.size() && text.compare(at + 6, 2, "\\u") == 0 ? unitAt(text, at + 8) : std::nullopt;
        if (next && *next >= 0xDC00 && *next <= 0xDFFF) {
            out.append(text, at, 12);
            at += 12;
        } else if (high || low) {
            out += "\\ufffd";
            at += 6;
        } else {
            out.append(text, at, 2);
            at += 2;
        }
    }
    return out;
}

}  // namespace

std::optional<nlohmann::json> decodeRecord(std::string_view line) {
    if (auto record = json(line)) return record;
    // One bad byte or lone surrogate does not cost the whole record.
    const std::string fixed = repaired(line);
    if (fixed == line) return std::nullopt;
    return json(std::string_view(fixed));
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
