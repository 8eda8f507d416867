#pragma once
#include "platform/formats/BoundedJson.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

// Reading a record: str(record, "type"), num(member(record, "message"), "usage") ... None throws.
// Because `json` names a function here, do not alias nlohmann::json as `json`.

// `value`'s member `key`; a null value when `value` is not an object or has no such member.
// Safe on any value, so lookups chain: member(member(record, "payload"), "info").
const nlohmann::json& member(const nlohmann::json& value, std::string_view key);

// The value when it is a text; absent for any other kind (numbers too) and for null.
std::optional<std::string> str(const nlohmann::json& value);
std::optional<std::string> str(const nlohmann::json* value);  // null pointer: absent
std::optional<std::string> str(const nlohmann::json& value, std::string_view key);
// The same, read where the value holds it: a long text is not copied.
std::optional<std::string_view> strView(const nlohmann::json& value);
std::optional<std::string_view> strView(const nlohmann::json& value, std::string_view key);

// The value when it is a number, or a boolean as 1 or 0; absent for texts (even "12"), lists,
// objects and null.
std::optional<double> num(const nlohmann::json& value);
std::optional<double> num(const nlohmann::json* value);  // null pointer: absent
std::optional<double> num(const nlohmann::json& value, std::string_view key);

// The text parsed as JSON when it is an object (at most `maxJsonDepth` deep); absent for an
// absent text, a parse error or any other value.
std::optional<nlohmann::json> json(std::optional<std::string_view> text);
// The same for any JSON value (an array, a number, ...), not only an object.
std::optional<nlohmann::json> jsonValue(std::optional<std::string_view> text);
