#include "kit/store/JsonWriter.hpp"

#include "platform/formats/Utf8.hpp"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

void JsonWriter::separate() {
    if (separate_) out_ += ',';
    separate_ = true;
}

void JsonWriter::beginObject() {
    separate();
    out_ += '{';
    separate_ = false;
}

void JsonWriter::endObject() {
    out_ += '}';
    separate_ = true;
}

void JsonWriter::beginArray() {
    separate();
    out_ += '[';
    separate_ = false;
}

void JsonWriter::endArray() {
    out_ += ']';
    separate_ = true;
}

void JsonWriter::key(std::string_view name) {
    separate();
    escaped(name);
    out_ += ':';
    separate_ = false;
}

void JsonWriter::text(std::string_view value) {
    separate();
    escaped(value);
}

void JsonWriter::integer(std::int64_t value) {
    separate();
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out_.append(digits, end);
}

bool JsonWriter::number(double value) {
    if (!std::isfinite(value)) return false;
    constexpr double exactLimit = 9'007'199'254'740'992.0;  // 2^53, as JSON values are written
    if (std::trunc(value) == value && std::fabs(value) < exactLimit) {
        integer(std::int64_t(value));
        return true;
    }
    // nlohmann's shortest round-trip form, exactly as a tree would write it.
    separate();
    out_ += nlohmann::json(value).dump();
    return true;
}

bool JsonWriter::value(const JSON& value) {
    struct Visitor {
        JsonWriter& writer;
        bool operator()(std::nullptr_t) const {
            writer.separate();
            writer.out_ += "null";
            return true;
        }
        bool operator()(bool flag) const {
            writer.separate();
            writer.out_ += flag ? "true" : "false";
            return true;
        }
        bool operator()(double number) const { return writer.number(number); }
        bool operator()(const std::string& text) const {
            writer.text(text);
            return true;
        }
        bool operator()(const JSON::Array& items) const {
            writer.beginArray();
            for (const JSON& item : items)
                if (!writer.value(item)) return false;
            writer.endArray();
            return true;
        }
    };
    return value.visit(Visitor{*this});
}

bool JsonWriter::map(const JSONMap& map) {
    beginObject();
    for (const auto& [name, element] : map) {
        key(name);
        if (!value(element)) return false;
    }
    endObject();
    return true;
}

void JsonWriter::escaped(std::string_view text) {
    if (!Utf8::valid(text)) {
        // Rare: the bytes nlohmann replaces, and how many of them one U+FFFD stands for, are its own.
        exact_ = false;
        out_ += jsonText(nlohmann::json(std::string(text)));
        return;
    }
    out_ += '"';
    std::size_t run = 0;  // start of the bytes not yet copied
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x20 && c != '"' && c != '\\' && c != '/') continue;
        out_.append(text, run, at - run);
        run = at + 1;
        switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '/': out_ += "\\/"; break;
        case '\b': out_ += "\\b"; break;
        case '\t': out_ += "\\t"; break;
        case '\n': out_ += "\\n"; break;
        case '\f': out_ += "\\f"; break;
        case '\r': out_ += "\\r"; break;
        default: {
            constexpr char hex[] = "0123456789abcdef";
            out_ += "\\u00";
            out_ += hex[c >> 4];
            out_ += hex[c & 0xF];
        }
        }
    }
    out_.append(text, run, text.size() - run);
    out_ += '"';
}
