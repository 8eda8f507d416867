#include "core/parsers/RecordDecoder.hpp"

#include "core/parsers/ParseOut.hpp"

#include <simdjson.h>

namespace {

// simdjson refuses a line nested this deep, which `decodeRecord` may still take by its own count:
// such lines go to it, so the two never differ on where the limit lies.
constexpr std::size_t simdjsonDepth = maxRecordDepth;
// simdjson holds a line in several buffers of its size and more (a padded copy, its tape and its
// strings) and keeps them for the next line; a longer line goes to `decodeRecord`, whose tree is
// all it holds, so a huge record costs a few times its size once, not ten times for good.
constexpr std::size_t simdjsonMaxLine = std::size_t(1) << 20;

// The same value as nlohmann's own parser gives: a number without sign, fraction or exponent is
// unsigned, a negative one signed, any other a double; of keys given twice, the last one.
nlohmann::json copy(simdjson::dom::element element) {
    using Type = simdjson::dom::element_type;
    switch (element.type()) {
    case Type::OBJECT: {
        simdjson::dom::object fields;
        if (element.get(fields) != simdjson::SUCCESS) break;
        nlohmann::json object = nlohmann::json::object();
        for (const auto field : fields) object[std::string(field.key)] = copy(field.value);
        return object;
    }
    case Type::ARRAY: {
        simdjson::dom::array items;
        if (element.get(items) != simdjson::SUCCESS) break;
        nlohmann::json array = nlohmann::json::array();
        for (const auto item : items) array.push_back(copy(item));
        return array;
    }
    case Type::STRING:
        return std::string(element.get_string().value_unsafe());
    case Type::INT64: {
        const std::int64_t number = element.get_int64().value_unsafe();
        return number >= 0 ? nlohmann::json(std::uint64_t(number)) : nlohmann::json(number);
    }
    case Type::UINT64:
        return element.get_uint64().value_unsafe();
    case Type::DOUBLE:
        return element.get_double().value_unsafe();
    case Type::BOOL:
        return element.get_bool().value_unsafe();
    case Type::NULL_VALUE:
        break;
    }
    return nullptr;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Lines the two readers might tell apart: how a lone half of a surrogate pair ("\ud800") is
// read, and the number -0, which only nlohmann's parser keeps as a signed integer.
bool leftToDecodeRecord(std::string_view line) {
    for (std::size_t at = line.find("\\u"); at != std::string_view::npos; at = line.find("\\u", at + 2))
        if (at + 2 < line.size() && (line[at + 2] == 'd' || line[at + 2] == 'D')) return true;
    for (std::size_t at = line.find("-0"); at != std::string_view::npos; at = line.find("-0", at + 2)) {
        const char before = at > 0 ? line[at - 1] : ' ';
        const char after = at + 2 < line.size() ? line[at + 2] : ' ';
        if ((before == ':' || before == '[' || before == ',' || isSpace(before)) &&
            (after == ',' || after == ']' || after == '}' || isSpace(after)))
            return true;
    }
    return false;
}

}  // namespace

struct RecordDecoder::Parser {
    simdjson::dom::parser parser{simdjson::SIMDJSON_MAXSIZE_BYTES};
    bool ready = parser.allocate(0, simdjsonDepth) == simdjson::SUCCESS;
};

RecordDecoder::RecordDecoder() : parser_(std::make_unique<Parser>()) {}

RecordDecoder::~RecordDecoder() = default;

std::optional<nlohmann::json> RecordDecoder::operator()(std::string_view line) {
    if (parser_->ready && line.size() <= simdjsonMaxLine && !leftToDecodeRecord(line)) {
        const auto parsed = parser_->parser.parse(line.data(), line.size(), true);
        if (parsed.error() == simdjson::SUCCESS) {
            if (parsed.value_unsafe().type() != simdjson::dom::element_type::OBJECT) return std::nullopt;
            return copy(parsed.value_unsafe());
        }
    }
    return decodeRecord(line);
}
