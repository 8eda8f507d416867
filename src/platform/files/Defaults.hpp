#pragma once
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

// The user's settings ("excludedApps", "health.share", ...), one JSON value per key.
class Defaults {
public:
    virtual ~Defaults() = default;
    virtual std::optional<nlohmann::json> get(const std::string& key) const = 0;
    [[nodiscard]] virtual bool set(const std::string& key, const nlohmann::json& value) = 0;
    virtual bool remove(const std::string& key) = 0;
};
