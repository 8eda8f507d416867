// Reading a stored event is most of the cost of loading a day, so the text is read with
// simdjson straight into the event. That reader only answers when it is sure to agree with
// `fromJson`: any text it refuses or doubts (not JSON, a key given twice, a value of the wrong
// kind, a number simdjson cannot hold) goes to `fromJson`, which has the last word.
#include "kit/store/Event.hpp"

#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <simdjson.h>

namespace {

using Element = simdjson::dom::element;
using Type = simdjson::dom::element_type;

// A failed read: the text goes to the full reader.
struct Doubt {};

// The number as nlohmann's reader gives it to `get<double>()`.
double number(Element element) {
    switch (element.type()) {
    case Type::INT64: return double(element.get_int64().value_unsafe());
    case Type::UINT64: return double(element.get_uint64().value_unsafe());
    case Type::DOUBLE: return element.get_double().value_unsafe();
    default: throw Doubt{};
    }
}

std::string text(Element element) {
    if (element.type() != Type::STRING) throw Doubt{};
    return std::string(element.get_string().value_unsafe());
}

std::optional<std::string> optionalText(const Element* element) {
    if (!element || element->type() == Type::NULL_VALUE) return std::nullopt;
    return text(*element);
}

// Everything but an object, as `JSON::fromJson` reads it.
JSON value(Element element) {
    switch (element.type()) {
    case Type::NULL_VALUE: return JSON::null();
    case Type::BOOL: return JSON::b(element.get_bool().value_unsafe());
    case Type::STRING: return JSON::s(text(element));
    case Type::ARRAY: {
        const simdjson::dom::array array = element.get_array().value_unsafe();
        JSON::Array items;
        for (Element item : array) items.push_back(value(item));
        return JSON::a(std::move(items));
    }
    case Type::OBJECT: throw Doubt{};
    default: return JSON::n(number(element));
    }
}

JSONMap map(const Element* element) {
    if (!element || element->type() != Type::OBJECT) throw Doubt{};
    const simdjson::dom::object object = element->get_object().value_unsafe();
    JSONMap read;
    for (auto field : object)
        if (!read.emplace(std::string(field.key), value(field.value)).second) throw Doubt{};
    return read;
}

// The object's values under the given keys, each at most once; others are passed over.
template <std::size_t N>
std::array<const Element*, N> fields(Element object, const std::array<std::string_view, N>& keys,
                                     std::array<Element, N>& storage) {
    if (object.type() != Type::OBJECT) throw Doubt{};
    const simdjson::dom::object members = object.get_object().value_unsafe();
    std::array<const Element*, N> found{};
    for (auto field : members) {
        for (std::size_t i = 0; i < N; ++i) {
            if (field.key != keys[i]) continue;
            if (found[i]) throw Doubt{};
            storage[i] = field.value;
            found[i] = &storage[i];
            break;
        }
    }
    return found;
}

const Element& required(const Element* element) {
    if (!element) throw Doubt{};
    return *element;
}

// The "v" rule of `fromJson`: a whole number inside 64 signed bits.
std::int64_t integer(Element element) {
    switch (element.type()) {
    case Type::INT64: return element.get_int64().value_unsafe();
    case Type::UINT64: {
        const std::uint64_t value = element.get_uint64().value_unsafe();
        if (value > std::uint64_t(INT64_MAX)) throw Doubt{};
        return std::int64_t(value);
    }
    case Type::DOUBLE: {
        const double value = element.get_double().value_unsafe();
        if (std::trunc(value) != value || std::fabs(value) >= 9.2e18) throw Doubt{};
        return std::int64_t(value);
    }
    default: throw Doubt{};
    }
}

std::optional<std::vector<double>> numbers(const Element* element) {
    if (!element || element->type() == Type::NULL_VALUE) return std::nullopt;
    if (element->type() != Type::ARRAY) throw Doubt{};
    const simdjson::dom::array array = element->get_array().value_unsafe();
    std::vector<double> read;
    for (Element item : array) read.push_back(number(item));
    return read;
}

// The event's keys, as indices into what `fields` finds.
namespace key {
enum : std::size_t { v, id, ts, agent, session, type, status, title, end_ts, turn, parent, app, bundle, target,
                     point, frame, frame_hi, detail, src, count };
}
constexpr std::array<std::string_view, key::count> keys = {
    "v",   "id",     "ts",     "agent", "session", "type",     "status", "title", "end_ts", "turn",
    "parent", "app", "bundle", "target", "point",  "frame", "frame_hi", "detail", "src"};

Event read(Element root) {
    std::array<Element, key::count> storage;
    const auto f = fields(root, keys, storage);
    std::array<Element, 2> sourceStorage;
    const auto source = fields(required(f[key::src]), std::array<std::string_view, 2>{"kind", "ref"}, sourceStorage);
    Event event(text(required(f[key::ts])), text(required(f[key::agent])), text(required(f[key::session])),
                text(required(f[key::type])), text(required(f[key::status])), optionalText(f[key::title]),
                Src{text(required(source[0])), text(required(source[1]))});
    event.v = integer(required(f[key::v]));
    event.id = text(required(f[key::id]));
    event.end_ts = optionalText(f[key::end_ts]);
    event.turn = optionalText(f[key::turn]);
    event.parent = optionalText(f[key::parent]);
    event.app = optionalText(f[key::app]);
    event.bundle = optionalText(f[key::bundle]);
    event.target = optionalText(f[key::target]);
    event.point = numbers(f[key::point]);
    event.frame = optionalText(f[key::frame]);
    event.frame_hi = optionalText(f[key::frame_hi]);
    event.detail = map(f[key::detail]);
    return event;
}

// One parser per thread, and a padded copy of the text, both kept between events.
struct Reader {
    simdjson::dom::parser parser;
    std::string padded;

    std::optional<Event> operator()(std::string_view text) {
        padded.assign(text);
        padded.append(simdjson::SIMDJSON_PADDING, '\0');
        Element root;
        if (parser.parse(padded.data(), text.size(), false).get(root) != simdjson::SUCCESS) return std::nullopt;
        try {
            return read(root);
        } catch (const Doubt&) {
            return std::nullopt;
        }
    }
};

}  // namespace

std::optional<Event> Event::decode(std::string_view text) {
    thread_local Reader reader;
    if (auto event = reader(text)) return event;
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return fromJson(value);
}
