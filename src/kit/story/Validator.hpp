#pragma once
#include "kit/recap/Facts.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>
#include <string_view>

class Log;
class Redactor;

// The validator of LLM-made scene trees: only catalog components with well-formed props, every
// number from the facts, lists bound to the real rows, one data component per scene and no topic
// or stat twice. What cannot be mended is dropped.
namespace Recap {

struct Composed {
    std::string title;
    nlohmann::json theme;   // {"palette", "mood", "seed"}
    nlohmann::json scenes;  // 3 to 9 scenes
};

// The playable recap of a stored tree, or nothing when fewer than 3 scenes survive. Drop reasons
// go to `log` in one line, redacted, control characters escaped, model-written names cut.
std::optional<Composed> composeV2(const Facts& facts, const nlohmann::json& tree, const Redactor& redactor, Log& log);

// The normalised number texts of `text`: "1,234.50" gives 1234.5, "12:10" gives 12 and 10.
std::set<std::string> numbers(std::string_view text);
// A number as the same kind of text: 42.0 gives "42", 0.5 gives "0.5".
std::string numText(double value);

}  // namespace Recap
