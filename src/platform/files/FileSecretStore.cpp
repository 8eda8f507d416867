#include "platform/files/FileSecretStore.hpp"

#include "platform/files/AtomicFile.hpp"

#include <cerrno>
#include <unistd.h>

FileSecretStore::FileSecretStore(const Paths& paths, Log& log) : folder_(paths.supportDir() + "/secrets"), log_(log) {}

bool FileSecretStore::isValidAccount(const std::string& account) {
    return !account.empty() && account.front() != '.' && account.find('/') == std::string::npos &&
           account.find('\0') == std::string::npos;
}

std::optional<std::string> FileSecretStore::read(const std::string& account) const {
    if (!isValidAccount(account)) return std::nullopt;
    return readRegularFile(folder_ + "/" + account, maxBytes, log_);
}

bool FileSecretStore::write(const std::string& account, const std::string& data) {
    if (!isValidAccount(account) || data.size() > maxBytes || !Paths::ensureDirectory(folder_, 0700)) return false;
    return writeFileAtomically(folder_ + "/" + account, data, 0600);
}

bool FileSecretStore::remove(const std::string& account) {
    if (!isValidAccount(account)) return false;
    const std::string file = folder_ + "/" + account;
    return ::unlink(file.c_str()) == 0 || errno == ENOENT;
}
