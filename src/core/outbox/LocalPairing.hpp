#pragma once
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

class SecretStore;

// The pairing with the phone: the shared AES-256 key (standard base64 of 32 bytes) and
// whether a phone has proved it. Kept as JSON in the secret store.
struct LocalPairing {
    static constexpr const char* account = "local-pairing";

    std::string key;
    bool joined = false;

    nlohmann::json toJSON() const;
    // Both keys required, with a text and a Boolean.
    static std::optional<LocalPairing> fromJSON(const nlohmann::json& value);
    bool operator==(const LocalPairing&) const = default;

    // Absent when there is no item or it does not read as a pairing.
    static std::optional<LocalPairing> load(const SecretStore& secrets);
    // Replaces the item (a record) or removes it (absent); true when the store took it.
    [[nodiscard]] static bool save(SecretStore& secrets, const std::optional<LocalPairing>& pairing);
};
