#pragma once
#include "kit/json/JSON.hpp"

#include <cstdint>
#include <string>
#include <string_view>

// Writes compact JSON text straight from values, byte for byte as `jsonText` writes the same
// values put into a nlohmann::json tree: "/" written as "\/", non-ASCII as UTF-8 with invalid
// bytes replaced by U+FFFD, whole numbers without a fraction. Keys go out in the order given,
// so objects meant to match the sorted form take their keys in byte order.
class JsonWriter {
public:
    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The key of the next value in the open object.
    void key(std::string_view name);
    void text(std::string_view value);
    void integer(std::int64_t value);
    // False, writing nothing, when the number is not finite.
    [[nodiscard]] bool number(double value);
    [[nodiscard]] bool value(const JSON& value);
    // An object of the map's keys in its (byte) order.
    [[nodiscard]] bool map(const JSONMap& map);

    // True when every text written was valid UTF-8, so that reading the JSON back gives exactly
    // the values written.
    bool exact() const { return exact_; }
    std::string take() { return std::move(out_); }

private:
    void separate();
    void escaped(std::string_view text);

    std::string out_;
    bool separate_ = false;  // a value was written at this level, so the next one needs a ","
    bool exact_ = true;
};
