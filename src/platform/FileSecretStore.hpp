#pragma once
#include "platform/Paths.hpp"
#include "platform/SecretStore.hpp"

#include <string>

// One file per account, mode 0600, in the support folder's "secrets" folder (mode 0700),
// each replaced atomically. An account name must be a plain file name: not empty, no "/",
// no NUL and not beginning with "." (which also rules out "." and ".."); any other name is
// refused (read absent, write and remove false).
class FileSecretStore final : public SecretStore {
public:
    explicit FileSecretStore(const Paths& paths);

    std::optional<std::string> read(const std::string& account) const override;
    [[nodiscard]] bool write(const std::string& account, const std::string& data) override;
    bool remove(const std::string& account) override;

    static bool isValidAccount(const std::string& account);

private:
    std::string folder_;
};
