#pragma once
#include <optional>
#include <string>

// Generic passwords of the service "RevedOzovez", one item per account name.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual std::optional<std::string> read(const std::string& account) const = 0;
    [[nodiscard]] virtual bool write(const std::string& account, const std::string& data) = 0;
    // True when the item is gone afterwards (also when it never existed).
    virtual bool remove(const std::string& account) = 0;
};
