#include "kit/story/Insights.hpp"

#include "kit/json/JsonFields.hpp"

#include <tuple>

namespace Insights {

using JsonFields::field;
using JsonFields::read;  // rows inside lists read through their own fromJSON

namespace {

const auto shipFields = std::make_tuple(field("k", &Ship::k), field("title", &Ship::title),
                                        field("project", &Ship::project), field("at", &Ship::at),
                                        field("detail", &Ship::detail));
const auto sliceFields = std::make_tuple(field("name", &Slice::name), field("min", &Slice::min));
const auto hardFields = std::make_tuple(field("what", &Hard::what), field("tries", &Hard::tries),
                                        field("fixed", &Hard::fixed), field("from", &Hard::from),
                                        field("to", &Hard::to), field("error", &Hard::error),
                                        field("project", &Hard::project));
const auto momentFields = std::make_tuple(field("frame", &Moment::frame), field("app", &Moment::app),
                                          field("title", &Moment::title), field("at", &Moment::at),
                                          field("steps", &Moment::steps));
const auto loopFields = std::make_tuple(field("k", &Loop::k), field("text", &Loop::text), field("sub", &Loop::sub));
const auto dayFields = std::make_tuple(
    field("shipped", &Day::shipped), field("you_msgs", &Day::you_msgs), field("agent_min", &Day::agent_min),
    field("peak_parallel", &Day::peak_parallel), field("side_sessions", &Day::side_sessions),
    field("helpers", &Day::helpers), field("kinds", &Day::kinds), field("projects", &Day::projects),
    field("hard", &Day::hard), field("moment", &Day::moment), field("loops", &Day::loops));

}  // namespace

nlohmann::json Ship::toJSON() const { return JsonFields::writeFields(*this, shipFields); }
std::optional<Ship> Ship::fromJSON(const nlohmann::json& v) { return JsonFields::readFields(v, shipFields); }
nlohmann::json Slice::toJSON() const { return JsonFields::writeFields(*this, sliceFields); }
std::optional<Slice> Slice::fromJSON(const nlohmann::json& v) { return JsonFields::readFields(v, sliceFields); }
nlohmann::json Hard::toJSON() const { return JsonFields::writeFields(*this, hardFields); }
std::optional<Hard> Hard::fromJSON(const nlohmann::json& v) { return JsonFields::readFields(v, hardFields); }
nlohmann::json Moment::toJSON() const { return JsonFields::writeFields(*this, momentFields); }
std::optional<Moment> Moment::fromJSON(const nlohmann::json& v) { return JsonFields::readFields(v, momentFields); }
nlohmann::json Loop::toJSON() const { return JsonFields::writeFields(*this, loopFields); }
std::optional<Loop> Loop::fromJSON(const nlohmann::json& v) { return JsonFields::readFields(v, loopFields); }
nlohmann::json Day::toJSON() const { return JsonFields::writeFields(*this, dayFields); }
std::optional<Day> Day::fromJSON(const nlohmann::json& v) { return JsonFields::readFields(v, dayFields); }

}  // namespace Insights
