#pragma once
#include "kit/json/JsonRead.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

// Plain records as JSON both ways, read strictly by kit/json/JsonRead.hpp and written with absent
// optionals left out.
//
// A record declares its fields once, as a tuple of field(key, &Type::member), and its JSON
// comes from that list both ways, so writing and reading cannot drift apart. A member of
// std::optional type is optional: written only when present.
namespace JsonFields {

using Value = nlohmann::json;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
concept Record = requires(const Value& value, const T& record) {
    { T::fromJSON(value) };
    { record.toJSON() };
};

// A record read by its own fromJSON. JsonRead's lists and optionals find it by argument type,
// so a record's namespace brings it in: `using JsonFields::read;`.
template <Record T>
bool read(const Value& value, T& out) {
    auto record = T::fromJSON(value);
    if (!record) return false;
    out = std::move(*record);
    return true;
}

template <class T>
Value write(const T& value) {
    if constexpr (Record<T>) {
        return value.toJSON();
    } else if constexpr (requires { value.begin(); } && !std::is_same_v<T, std::string>) {
        if constexpr (requires { typename T::mapped_type; }) {
            Value object = Value::object();
            for (const auto& [key, item] : value) object[key] = write(item);
            return object;
        } else {
            Value array = Value::array();
            for (const auto& item : value) array.push_back(write(item));
            return array;
        }
    } else {
        return Value(value);
    }
}

template <class T>
void put(Value& object, const char* key, const std::optional<T>& value) {
    if (value) object[key] = write(*value);
}

// JSON has no infinity or NaN: such a number is left out, as if absent.
inline void put(Value& object, const char* key, const std::optional<double>& value) {
    if (value && std::isfinite(*value)) object[key] = *value;
}

template <class Owner, class Member>
struct Field {
    const char* key;
    Member Owner::*member;
};

template <class Owner, class Member>
constexpr Field<Owner, Member> field(const char* key, Member Owner::*member) {
    return {key, member};
}

// The record as one JSON object: every required field, and each optional one that is present.
template <class Owner, class... Members>
Value writeFields(const Owner& record, const std::tuple<Field<Owner, Members>...>& fields) {
    Value object = Value::object();
    std::apply(
        [&](const auto&... each) {
            auto one = [&](const auto& f) {
                const auto& value = record.*(f.member);
                if constexpr (IsOptional<std::decay_t<decltype(value)>>::value) put(object, f.key, value);
                else object[f.key] = write(value);
            };
            (one(each), ...);
        },
        fields);
    return object;
}

// The record read from one JSON object by its field list; absent on the first failing field.
template <class Owner, class... Members>
std::optional<Owner> readFields(const Value& value, const std::tuple<Field<Owner, Members>...>& fields) {
    if (!value.is_object()) return std::nullopt;
    Owner record{};
    const bool ok = std::apply(
        [&](const auto&... each) {
            auto one = [&](const auto& f) {
                auto& member = record.*(f.member);
                if constexpr (IsOptional<std::decay_t<decltype(member)>>::value)
                    return JsonRead::optional(value, f.key, member);
                else return JsonRead::required(value, f.key, member);
            };
            return (one(each) && ...);
        },
        fields);
    if (!ok) return std::nullopt;
    return record;
}

}  // namespace JsonFields

// Defines a record's `toJSON` and `fromJSON` members from its field list.
#define JSON_FIELDS_MEMBERS(Type, fields)                                                                \
    nlohmann::json Type::toJSON() const { return JsonFields::writeFields(*this, fields); }             \
    std::optional<Type> Type::fromJSON(const nlohmann::json& value) { return JsonFields::readFields(value, fields); }
