#include "platform/process/Account.hpp"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace Account {

std::string fullName() {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result || !result->pw_gecos)
        return {};
    return fullNameFromGecos(result->pw_gecos);
}

std::string fullNameFromGecos(std::string_view gecos) {
    return std::string(gecos.substr(0, gecos.find(',')));
}

}  // namespace Account
