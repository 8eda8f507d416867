#include "platform/formats/BoundedJson.hpp"

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <vector>

namespace {

using Json = nlohmann::json;

// Builds the value as nlohmann's own parser does, but takes each text out of the reader's
// buffer rather than copying it: a huge text is held once more while it is read, not twice.
class Builder {
public:
    explicit Builder(Json& root) : root_(root) {}

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(Json::number_integer_t value) { return put(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return put(value); }
    bool string(Json::string_t& value) { return put(std::move(value)); }
    bool binary(Json::binary_t& value) { return put(Json(std::move(value))); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    // Of a key given twice, the last value stays.
    bool key(Json::string_t& name) {
        member_ = &(*open_.back())[std::move(name)];
        return true;
    }
    template <class Error>
    bool parse_error(std::size_t, const std::string&, const Error&) {
        return false;
    }

private:
    Json* place(Json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        if (open_.back()->is_array()) {
            open_.back()->push_back(std::move(value));
            return &open_.back()->back();
        }
        *member_ = std::move(value);
        return member_;
    }
    bool put(Json value) {
        place(std::move(value));
        return true;
    }
    // Refused past the depth allowed, which ends the reading.
    bool open(Json value) {
        if (open_.size() >= std::size_t(maxJsonDepth)) return false;
        open_.push_back(place(std::move(value)));
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    Json& root_;
    std::vector<Json*> open_;  // the objects and arrays being filled, innermost last
    Json* member_ = nullptr;   // where the value after the last key goes
};

// From this size on, a text is first read by simdjson, whose error is a code: nlohmann's parser,
// on a syntax error, copies the token it was reading twice more for its report, which for a
// text cut inside a long string is the whole string.
constexpr std::size_t checkedSize = std::size_t(1) << 20;

// Whether simdjson finds the text surely not JSON: a fault that nlohmann's parser refuses as well.
// Where simdjson is stricter (numbers past its range, its own limits), nlohmann decides.
bool surelyNotJson(std::string_view text) {
    // nlohmann's parser passes over a byte order mark at the start; simdjson's does not.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    simdjson::dom::parser parser;
    switch (parser.parse(text.data(), text.size()).error()) {
    case simdjson::UNCLOSED_STRING:
    case simdjson::UNESCAPED_CHARS:
    case simdjson::UTF8_ERROR:
    case simdjson::STRING_ERROR:
    case simdjson::TAPE_ERROR:
    case simdjson::INCOMPLETE_ARRAY_OR_OBJECT:
    case simdjson::TRAILING_CONTENT:
    case simdjson::T_ATOM_ERROR:
    case simdjson::F_ATOM_ERROR:
    case simdjson::N_ATOM_ERROR:
    case simdjson::EMPTY:
    case simdjson::DEPTH_ERROR:  // past simdjson's 1024 levels, far past ours
        return true;
    default:
        return false;
    }
}

}  // namespace

std::optional<nlohmann::json> boundedJson(std::string_view text) {
    if (text.size() >= checkedSize && surelyNotJson(text)) return std::nullopt;
    Json value;
    Builder builder(value);
    if (!Json::sax_parse(text, &builder)) return std::nullopt;
    return value;
}
