#include "core/outbox/LocalPairing.hpp"

#include "platform/files/SecretStore.hpp"

#include <nlohmann/json.hpp>

nlohmann::json LocalPairing::toJSON() const { return {{"key", key}, {"joined", joined}}; }

std::optional<LocalPairing> LocalPairing::fromJSON(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto key = value.find("key"), joined = value.find("joined");
    if (key == value.end() || !key->is_string() || joined == value.end() || !joined->is_boolean())
        return std::nullopt;
    return LocalPairing{key->get<std::string>(), joined->get<bool>()};
}

std::optional<LocalPairing> LocalPairing::load(const SecretStore& secrets) {
    const auto data = secrets.read(account);
    if (!data) return std::nullopt;
    return fromJSON(nlohmann::json::parse(*data, nullptr, false));
}

bool LocalPairing::save(SecretStore& secrets, const std::optional<LocalPairing>& pairing) {
    // A write replaces the item whole, so a failed save leaves the previous record, never none.
    if (!pairing) return secrets.remove(account);
    return secrets.write(account, pairing->toJSON().dump());
}
