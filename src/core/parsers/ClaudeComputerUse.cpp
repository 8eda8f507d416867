// Computer-use and browser actions in Claude transcripts: the event of each action, the
// per-step outcomes of batches, what a result's text tells about the element hit and the
// screen, and the screenshots results carry.
#include "core/parsers/ClaudeParser.hpp"

#include "core/parsers/Frames.hpp"
#include "core/parsers/RecordFields.hpp"
#include "kit/json/JsonAccess.hpp"
#include "kit/text/FirstMatch.hpp"
#include "kit/text/PathText.hpp"
#include "kit/text/Regex.hpp"
#include "kit/text/Text.hpp"
#include "platform/files/AtomicFile.hpp"

#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <filesystem>

namespace {

// The value of a run of ASCII digits (with an optional "-"); absent for anything else,
// including numbers too large to be finite.
template <class Number>
std::optional<Number> digitsValue(std::string_view digits) {
    Number value{};
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if constexpr (std::is_floating_point_v<Number>)
        if (!std::isfinite(value)) return std::nullopt;
    return value;
}

template <class T>
std::optional<T> either(std::optional<T> first, std::optional<T> second) {
    return first ? first : second;
}

std::optional<std::string> group1(const Regex& regex, std::string_view text) {
    auto match = regex.firstMatch(text);
    if (!match || match->groups.size() < 2) return std::nullopt;
    return std::move(match->groups[1]);
}

// [x, y] when the value is a list of exactly two numbers.
std::optional<std::vector<double>> coordinate(const nlohmann::json& value) {
    if (!value.is_array() || value.size() != 2) return std::nullopt;
    const auto x = num(value[0]);
    const auto y = num(value[1]);
    if (!x || !y) return std::nullopt;
    return std::vector<double>{*x, *y};
}

// The numbers of a list whose every element is a number.
std::optional<JSON::Array> numbers(const nlohmann::json& value) {
    if (!value.is_array()) return std::nullopt;
    JSON::Array items;
    for (const auto& element : value) {
        const auto number = num(element);
        if (!number) return std::nullopt;
        items.push_back(JSON::n(*number));
    }
    return items;
}

// A file name for a ref that stays inside the frames folder whatever the ref holds: every
// character but ASCII letters, digits, "-" and "_" becomes one "_".
std::string frameName(std::string_view ref) {
    std::string name;
    for (const char c : ref) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        const bool continuesCharacter = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
        if (plain) name += c;
        else if (!continuesCharacter) name += '_';
    }
    return name;
}

std::optional<int64_t> elementIndex(double number) {
    // Doubles at or past 2^63 do not fit; the bounds are exact powers of two.
    if (!std::isfinite(number) || number < -9223372036854775808.0 || number >= 9223372036854775808.0)
        return std::nullopt;
    return int64_t(number);
}

}  // namespace

Event ClaudeParser::gui(const Record& record, std::string ref, std::optional<std::string> parent,
                        std::string_view action, const nlohmann::json& input, std::optional<std::string> bundle,
                        std::optional<std::string> app, std::optional<std::string_view> name) const {
    Event event = linkedEvent(record, actionType(action).value_or("tool"), "running", std::move(ref));
    if (parent) event.parent = std::move(parent);
    event.title = str(input, "action_summary");
    event.bundle = bundle ? std::move(bundle) : str(input, "app");
    event.app = app ? std::move(app) : context_.appNames.appName(event.bundle);
    event.point = coordinate(member(input, "coordinate"));

    auto& detail = event.detail;
    const std::string& type = event.type;
    if (type == "click") {
        clickDetail(record, action, input, event);
    } else if (type == "type") {
        const auto text = str(input, "text");
        detail["chars"] = JSON::n(double(text ? Text::characterCount(*text) : 0));
    } else if (type == "key") {
        const auto combo = either(str(input, "text"), either(str(input, "key"), str(input, "keys")));
        detail["combo"] = JSON::s(combo.value_or(""));
    } else if (type == "drag") {
        if (auto to = numbers(member(input, "to_coordinate"))) detail["to"] = JSON::a(std::move(*to));
    } else if (type == "scroll") {
        if (auto dy = either(num(input, "scroll_amount"), num(input, "dy"))) detail["dy"] = JSON::n(*dy);
        if (auto direction = str(input, "scroll_direction")) detail["direction"] = JSON::s(std::move(*direction));
    } else if (type == "web") {
        const std::string url = str(input, "url").value_or("");
        detail = {{"op", JSON::s("navigate")}, {"url", JSON::s(url)}};
        event.target = url;
    } else if (type == "app_open") {
        event.target = either(str(input, "app"), str(input, "name"));
    } else if (type == "tool") {
        detail["name"] = JSON::s(name ? lastToolNamePiece(*name) : std::string(action));
        event.target = std::string(action);
    }
    return event;
}

void ClaudeParser::clickDetail(const Record& record, std::string_view action, const nlohmann::json& input,
                               Event& event) const {
    auto& detail = event.detail;
    detail["button"] = JSON::s(action.find("right") != std::string_view::npos ? "right" : "left");
    detail["count"] = JSON::n(action.starts_with("double") ? 2 : action.starts_with("triple") ? 3 : 1);
    detail["via"] = JSON::s("ax");
    const auto elementNumber = num(input, "element_index");
    if (!elementNumber) return;
    detail["element_index"] = JSON::n(*elementNumber);
    if (event.point) return;
    const auto index = elementIndex(*elementNumber);
    const auto screen = ax_.find(record.session);
    if (!index || screen == ax_.end()) return;
    const auto centre = screen->second.centers.find(*index);
    if (centre == screen->second.centers.end()) return;
    event.point = centre->second;
    if (screen->second.w && screen->second.h) {
        detail["w"] = JSON::n(*screen->second.w);
        detail["h"] = JSON::n(*screen->second.h);
    }
}

std::vector<Event> ClaudeParser::batchResults(const Record& record, const std::string& id,
                                              const nlohmann::json& blocks) const {
    static const Regex stepIndex(R"(actions\[(\d+)\])");
    static const Regex stepOutcome(R"(actions\[\d+\] \w+: (\w+))");
    struct Step {
        std::string status;
        std::string text;
    };
    std::map<int64_t, Step> steps;
    std::optional<int64_t> current;
    for (const auto& block : blocks) {
        const auto text = str(block, "text");
        if (!text) continue;
        const auto digits = group1(stepIndex, *text);
        if (const auto index = digits ? digitsValue<int64_t>(*digits) : std::nullopt) {
            steps[*index] = Step{group1(stepOutcome, *text) == "ok" ? "ok" : "error", ""};
            current = index;
        } else if (current) {
            steps[*current].text += *text + "\n";
        }
    }

    std::vector<Event> events;
    for (const auto& [index, step] : steps) {
        Event event = linkedEvent(record, "tool", step.status, id + "#" + std::to_string(index));
        apply(event, step.text);
        events.push_back(std::move(event));
    }
    return events;
}

void ClaudeParser::apply(Event& gui, std::string_view text) const {
    static const Regex element(R"(on (AX\w+(?: '[^']*')?))");
    static const Regex quotedTitle(R"('([^']*)')");
    static const Regex imageSource(R"(\[Image: source: ([^\]]+)\])");
    if (auto hit = group1(element, text)) {
        const std::string_view whole = *hit;
        const auto start = whole.find_first_not_of(' ');
        gui.detail["ax_role"] = JSON::s(std::string(whole.substr(start, whole.find(' ', start) - start)));
        if (auto title = group1(quotedTitle, *hit)) gui.detail["ax_title"] = JSON::s(std::move(*title));
        if (text.find("raw input") != std::string_view::npos) gui.detail["via"] = JSON::s("raw");
        gui.target = std::move(hit);
    }
    if (auto path = group1(imageSource, text)) gui.frame = expandTilde(*path, context_.home);
    coordFrame(gui, text);
}

void ClaudeParser::coordFrame(Event& event, std::string_view text) {
    static const Regex width(R"(coordinate frame: (\d+)x(\d+))");
    static const Regex height(R"(coordinate frame: \d+x(\d+))");
    const auto w = group1(width, text);
    const auto h = group1(height, text);
    if (!w || !h) return;
    event.detail["w"] = JSON::n(digitsValue<double>(*w).value_or(0));
    event.detail["h"] = JSON::n(digitsValue<double>(*h).value_or(0));
}

void ClaudeParser::rememberAX(const std::string& session, std::string_view text) {
    static const Regex elementLine(R"(\[(\d+)\] \S+ \[(-?\d+),(-?\d+) (\d+)×(\d+)\])");
    static const Regex frameWidth(R"(coordinate frame: (\d+)x\d+)");
    static const Regex frameHeight(R"(coordinate frame: \d+x(\d+))");
    constexpr std::string_view tag = "<ax-summary>";
    const auto at = text.find(tag);
    if (at == std::string_view::npos) return;

    const icu::UnicodeString rest = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data() + at + tag.size(), int32_t(text.size() - at - tag.size())));
    ScreenElements screen;
    for (const auto& span : elementLine.findAll16(rest)) {
        std::string line;
        rest.tempSubStringBetween(span.start, span.limit).toUTF8String(line);
        const auto match = elementLine.firstMatch(line);
        if (!match) continue;
        const auto& g = match->groups;
        const auto index = digitsValue<int64_t>(*g[1]);
        const auto left = digitsValue<double>(*g[2]), top = digitsValue<double>(*g[3]);
        const auto width = digitsValue<double>(*g[4]), height = digitsValue<double>(*g[5]);
        if (!index || !left || !top || !width || !height) continue;
        const double x = *left + *width * 0.5, y = *top + *height * 0.5;
        if (!std::isfinite(x) || !std::isfinite(y)) continue;  // a point past every number could never be stored
        screen.centers[*index] = {x, y};
    }
    if (screen.centers.empty()) return;
    const auto w = group1(frameWidth, text);
    const auto h = group1(frameHeight, text);
    screen.w = w ? digitsValue<double>(*w) : std::nullopt;
    screen.h = h ? digitsValue<double>(*h) : std::nullopt;
    ax_[session] = std::move(screen);
}

std::optional<std::string> ClaudeParser::saveImage(const nlohmann::json& blocks, std::string_view ref) const {
    const auto image = std::find_if(blocks.rbegin(), blocks.rend(),
                                    [](const auto& block) { return str(block, "type") == "image"; });
    if (image == blocks.rend()) return std::nullopt;
    const nlohmann::json& source = member(*image, "source");
    const auto data = str(source, "data");
    const auto bytes = data ? Text::fromBase64(*data) : std::nullopt;
    if (!bytes) return std::nullopt;
    const std::string extension = str(source, "media_type") == "image/png" ? "png" : "jpg";
    const std::string path = context_.framesDir + "/" + frameName(ref) + "." + extension;
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored))
        (void)writeFileAtomically(path, *bytes, 0600);  // a failed write leaves no file; the event names it anyway
    return path;
}
