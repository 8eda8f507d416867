#include "platform/BoundedJson.hpp"

#include <nlohmann/json.hpp>

std::optional<nlohmann::json> boundedJson(std::string_view text) {
    bool tooDeep = false;
    const nlohmann::json::parser_callback_t depthGuard =
        [&tooDeep](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
            const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                               event == nlohmann::json::parse_event_t::array_start;
            if (opens && depth >= maxJsonDepth) tooDeep = true;
            return !tooDeep;
        };
    nlohmann::json value = nlohmann::json::parse(text, depthGuard, /*allow_exceptions=*/false);
    if (tooDeep || value.is_discarded()) return std::nullopt;
    return value;
}
