#pragma once
#include "kit/json/JSON.hpp"
#include "kit/time/Time.hpp"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where an observation came from: the producer and log format ("cc-jsonl", "codex-jsonl",
// "macos", "macos-power", "mac") and the producer's reference inside its session. A tool call
// and its result share one ref, so the store merges them.
struct Src {
    std::string kind;
    std::string ref;

    bool operator==(const Src&) const = default;
};

// One observed action of an agent or of the system. A plain value; every field is writable.
// Field names are the keys of its JSON form.
struct Event {
    Event(std::string ts, std::string agent, std::string session, std::string type,
          std::string status, std::optional<std::string> title, Src src);

    std::int64_t v = 1;
    std::string id;  // given by the store at the first write of the source key
    std::string ts;
    std::optional<std::string> end_ts;
    std::string agent;
    std::string session;
    std::optional<std::string> turn;
    std::optional<std::string> parent;
    std::string type;
    std::string status;
    std::optional<std::string> title;
    std::optional<std::string> app;
    std::optional<std::string> bundle;
    std::optional<std::string> target;
    std::optional<std::vector<double>> point;
    std::optional<std::string> frame;
    std::optional<std::string> frame_hi;
    JSONMap detail;
    Src src;

    bool operator==(const Event&) const = default;

    // kind|session|ref: the identity under which the store keeps one row.
    std::string sourceKey() const;

    // Folds a newer observation of the same source key into this (the stored) one. A final
    // status is never undone by a later "running".
    void merge(const Event& incoming);

    // `ts` as a date, or Time::distantPast when it does not parse.
    Date start() const;
    // `end_ts` as a date, when present and readable.
    std::optional<Date> end() const;
    // detail "duration_ms" when it is a number, else end minus start (never negative).
    std::optional<double> durationMs() const;

    // The JSON form: absent optionals left out, "detail" always written. J is nlohmann::json
    // (keys sorted, as the store writes) or nlohmann::ordered_json (field order). Absent when
    // a number is not finite.
    template <class J>
    std::optional<J> toJson() const;
    // The JSON text in field order; absent when a number is not finite.
    std::optional<std::string> encode() const;

    // Strict reading: every required key present with the right type, optional keys missing
    // or null, other keys ignored; any failure (an object inside "detail" too) gives absent.
    static std::optional<Event> fromJson(const nlohmann::json& value);
    static std::optional<Event> decode(std::string_view text);
};

// Time-ordered event id: the epoch milliseconds of `ts` in base 36, padded to 10 digits,
// "-", and the 64-bit FNV-1a hash of `key` in base 36. A `ts` that does not parse counts as 0.
std::string eventID(std::string_view ts, std::string_view key);
