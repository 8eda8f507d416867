#include "ParseOutJson.hpp"

namespace {

nlohmann::json eventsJson(const std::vector<Event>& events) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& event : events) list.push_back(event.toJson<nlohmann::json>().value_or(nullptr));
    return list;
}

void fillEvents(nlohmann::json& events) {
    for (auto& event : events) {
        event.emplace("v", 1);
        event.emplace("id", "");
        event.emplace("detail", nlohmann::json::object());
    }
}

}  // namespace

nlohmann::json toJson(const ParseOut& out) {
    nlohmann::json meta = nlohmann::json::array();
    for (const auto& [session, fields] : out.meta)
        meta.push_back({{"session", session}, {"fields", toJson<nlohmann::json>(fields).value_or(nullptr)}});
    return {{"events", eventsJson(out.events)}, {"meta", meta}, {"drops", eventsJson(out.drops)}};
}

nlohmann::json withDefaults(nlohmann::json expected) {
    for (const char* list : {"events", "meta", "drops"}) expected.emplace(list, nlohmann::json::array());
    fillEvents(expected["events"]);
    fillEvents(expected["drops"]);
    return expected;
}
