#pragma once
#include "platform/files/Paths.hpp"
#include "platform/files/SecretStore.hpp"

#include <cstddef>
#include <string>

class Log;

// One file per account, mode 0600, in the support folder's "secrets" folder (mode 0700),
// each replaced atomically. An account name must be a plain file name: not empty, no "/",
// no NUL and not beginning with "." (which also rules out "." and ".."); any other name is
// refused (read absent, write and remove false). An item holds at most `maxBytes`: a larger one
// is neither written nor read.
class FileSecretStore final : public SecretStore {
public:
    static constexpr std::size_t maxBytes = 64 * 1024;

    FileSecretStore(const Paths& paths, Log& log);

    std::optional<std::string> read(const std::string& account) const override;
    [[nodiscard]] bool write(const std::string& account, const std::string& data) override;
    bool remove(const std::string& account) override;

    static bool isValidAccount(const std::string& account);

private:
    std::string folder_;
    Log& log_;
};
