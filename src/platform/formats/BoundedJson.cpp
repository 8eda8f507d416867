#include "platform/formats/BoundedJson.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <optional>
#include <vector>

namespace {

using Json = nlohmann::json;

// Builds the value as nlohmann's own parser does, but takes each text out of the reader's
// buffer rather than copying it: a huge text is held once more while it is read, not twice.
class Builder {
public:
    explicit Builder(Json& root) : root_(root) {}

    void put(Json value) { place(std::move(value)); }
    // Of a key given twice, the last value stays.
    void key(Json::string_t& name) { member_ = &(*open_.back())[std::move(name)]; }
    // Refused past the depth allowed, which ends the reading.
    bool open(Json value) {
        if (open_.size() >= std::size_t(maxJsonDepth)) return false;
        open_.push_back(place(std::move(value)));
        return true;
    }
    void close() { open_.pop_back(); }
    // Whether the innermost value being filled is an array; nothing when none is open.
    std::optional<bool> inArray() const {
        if (open_.empty()) return std::nullopt;
        return open_.back()->is_array();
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

    Json& root_;
    std::vector<Json*> open_;  // the objects and arrays being filled, innermost last
    Json* member_ = nullptr;   // where the value after the last key goes
};

// The lexer is nlohmann's internal interface, not kept from one version to the next: another
// version is read against the one this was written for before it builds here.
static_assert(NLOHMANN_JSON_VERSION_MAJOR == 3 && NLOHMANN_JSON_VERSION_MINOR == 11,
              "BoundedJson drives nlohmann::detail::lexer as nlohmann 3.11 has it; check it against this version");
using Lexer = nlohmann::detail::lexer<Json, decltype(nlohmann::detail::input_adapter(std::string_view()))>;
using Token = Lexer::token_type;

// nlohmann's parser step for step, on its own lexer, without the report it writes on a syntax
// error: that report copies the token read twice more, which for a text cut inside a long
// string is the whole string (a 60 MB line cut inside its prompt peaked at six times its size).
bool parse(std::string_view text, Builder& builder) {
    Lexer lexer(nlohmann::detail::input_adapter(text));
    Token token = lexer.scan();
    const auto next = [&] { return token = lexer.scan(); };
    // A member's key and its colon, at `token`; the token after them is read.
    const auto member = [&] {
        if (token != Token::value_string) return false;
        builder.key(lexer.get_string());
        if (next() != Token::name_separator) return false;
        next();
        return true;
    };
    while (true) {
        // A value starts at `token`.
        switch (token) {
        case Token::begin_object:
            if (!builder.open(Json::object())) return false;
            if (next() != Token::end_object) {
                if (!member()) return false;
                continue;
            }
            builder.close();
            break;
        case Token::begin_array:
            if (!builder.open(Json::array())) return false;
            if (next() != Token::end_array) continue;
            builder.close();
            break;
        case Token::value_float: {
            const double number = lexer.get_number_float();
            if (!std::isfinite(number)) return false;
            builder.put(number);
            break;
        }
        case Token::value_integer:
            builder.put(lexer.get_number_integer());
            break;
        case Token::value_unsigned:
            builder.put(lexer.get_number_unsigned());
            break;
        case Token::value_string:
            builder.put(std::move(lexer.get_string()));
            break;
        case Token::literal_true:
            builder.put(true);
            break;
        case Token::literal_false:
            builder.put(false);
            break;
        case Token::literal_null:
            builder.put(nullptr);
            break;
        default:
            return false;
        }
        // After a value: the next item or member, or the end of what holds it, or of the text.
        for (std::optional<bool> array = builder.inArray();; array = builder.inArray()) {
            if (!array) return next() == Token::end_of_input;
            if (next() == Token::value_separator) {
                next();
                if (!*array && !member()) return false;
                break;
            }
            if (token != (*array ? Token::end_array : Token::end_object)) return false;
            builder.close();
        }
    }
}

// Whether the text opens an object or an array and ends without closing one, as a line cut by a
// writer stopped in the middle does: told from its ends, where the parser would read it all.
bool surelyCut(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r";
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos || (text[first] != '{' && text[first] != '[')) return false;
    return text[text.find_last_not_of(blanks)] != (text[first] == '{' ? '}' : ']');
}

}  // namespace

std::optional<nlohmann::json> boundedJson(std::string_view text) {
    if (surelyCut(text)) return std::nullopt;
    Json value;
    Builder builder(value);
    if (!parse(text, builder)) return std::nullopt;
    return value;
}
