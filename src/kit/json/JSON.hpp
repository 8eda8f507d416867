#pragma once
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// The value of an event detail or of session metadata: text, number, boolean, list or null.
// There is deliberately no object case: an object anywhere makes the enclosing record unreadable.
class JSON {
public:
    using Array = std::vector<JSON>;

    JSON() : value_(nullptr) {}  // null

    static JSON s(std::string text) { return JSON(Value(std::move(text))); }
    static JSON n(double number) { return JSON(Value(number)); }
    static JSON b(bool flag) { return JSON(Value(flag)); }
    static JSON a(Array items) { return JSON(Value(std::move(items))); }
    static JSON null() { return JSON(Value(nullptr)); }

    // The payload when the value is of that case, else absent.
    std::optional<std::string> string() const;
    std::optional<double> number() const;
    std::optional<bool> boolean() const;
    std::optional<Array> array() const;
    bool isNull() const { return std::holds_alternative<std::nullptr_t>(value_); }
    // Calls `visitor` with the payload: nullptr, bool, double, std::string or Array.
    template <class Visitor>
    decltype(auto) visit(Visitor&& visitor) const {
        return std::visit(std::forward<Visitor>(visitor), value_);
    }

    // Same case and payload; lists element by element, numbers by numeric equality.
    bool operator==(const JSON&) const = default;

    // J is nlohmann::json or nlohmann::ordered_json. Absent when a number is not finite.
    template <class J>
    std::optional<J> toJson() const;
    // Tries null, boolean, number, string and list in that order; an object fits none.
    static std::optional<JSON> fromJson(const nlohmann::json& value);

private:
    using Value = std::variant<std::nullptr_t, bool, double, std::string, Array>;
    explicit JSON(Value value) : value_(std::move(value)) {}
    Value value_;
};

// Event details and session metadata.
using JSONMap = std::map<std::string, JSON>;

// The text or number under `key`; absent when the key is missing or holds another kind.
std::optional<std::string> textAt(const JSONMap& map, const std::string& key);
std::optional<double> numberAt(const JSONMap& map, const std::string& key);

// A map as a JSON object; absent when a number is not finite.
template <class J>
std::optional<J> toJson(const JSONMap& map);
// Absent unless `value` is an object whose every value reads as JSON.
std::optional<JSONMap> jsonMap(const nlohmann::json& value);

// Compact JSON text as the system writes it: no blanks, "/" written as "\/", non-ASCII as
// UTF-8 with invalid bytes replaced by U+FFFD.
std::string jsonText(const nlohmann::json& value);
std::string jsonText(const nlohmann::ordered_json& value);
