#pragma once
#include "kit/json/JsonFields.hpp"
#include "kit/recap/Facts.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Cards, stories and scene trees made from a day's facts without an LLM or randomness. Cards,
// stories, nodes and scenes are JSON objects; a node is {"t": name, "p": props, "c": children}
// with "p" and "c" left out when empty, a scene {"duration", "accent", "root"}.
namespace Recap {

// The colour themes of a version-2 story.
inline constexpr std::array<std::string_view, 6> palettes = {"ember", "mint", "signal", "dusk", "neon", "paper-dark"};

// The moods of an LLM-made recap.
inline constexpr std::array<std::string_view, 4> moods = {"bold", "mono", "soft", "electric"};

// A record, or a list of records, as plain JSON with the records' own keys.
template <class T>
nlohmann::json data(const T& value) {
    return JsonFields::write(value);
}

nlohmann::json node(const std::string& name, nlohmann::json props = nlohmann::json::object(),
                    std::optional<nlohmann::json> children = std::nullopt);
nlohmann::json scene(nlohmann::json root, std::int64_t duration, std::int64_t accent);

// djb2 over the UTF-8 bytes, wrapping at 2^64, modulo 100000.
std::int64_t stableHash(std::string_view text);

// The rows of a bindable data source; an empty array for a name that is none.
nlohmann::json bindRows(const Facts& facts, const std::string& source);

// The candidate cards in their fixed order, each with its id.
std::vector<std::pair<std::string, nlohmann::json>> candidates(const Facts& facts);

// "3 sessions · 09:00–17:30": the intro's caption when no subtitle is given.
std::string introCaption(const Facts& facts);

// A version-1 story: the intro card, `cards`, the outro card.
nlohmann::json story(const Facts& facts, const std::string& kind, const std::string& id, const std::string& title,
                     const std::optional<std::string>& subtitle, const nlohmann::json& cards, const std::string& outro,
                     bool llm);

// The version-1 story of the first seven candidates ("template": a C++ keyword).
nlohmann::json templateStory(const Facts& facts, const std::string& kind, const std::string& id,
                             const std::optional<std::string>& title, const std::optional<std::string>& subtitle);

// The opening scene, one scene per chosen card, the closing scene.
nlohmann::json fallbackScenes(const Facts& facts, const std::string& title, const std::optional<std::string>& subtitle);

// A version-2 story: a theme from the id's hash, the fallback scenes, the template's cards.
nlohmann::json v2Story(const Facts& facts, const std::string& kind, const std::string& id,
                       const nlohmann::json& templ, const std::optional<std::string>& subtitle);

}  // namespace Recap
