#include "core/link/Link.hpp"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <climits>

namespace {

// The machine's own name on the local network: its host name up to the first dot.
std::string localHostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    std::string text = name;
    return text.substr(0, text.find('.'));
}

std::string dotted(const std::string& address) {
    std::string text;
    for (unsigned char byte : address) text += (text.empty() ? "" : ".") + std::to_string(byte);
    return text;
}

}  // namespace

std::vector<std::string> Link::hosts() {
    return hosts(localHostName(), lan());
}

std::vector<std::string> Link::hosts(const std::string& hostName, const std::vector<LanNet>& lan) {
    std::vector<std::string> list;
    if (!hostName.empty()) list.push_back(hostName + ".local");
    for (const auto& net : lan) {
        if (net.address.size() != 4) continue;
        std::string text = dotted(net.address);
        if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
    }
    return list;
}

std::optional<std::string> Link::qr(const std::string& key) const {
    if (fingerprint_.empty()) return std::nullopt;
    // nlohmann::json keeps object keys sorted, which is the payload's fixed order.
    nlohmann::json payload = {{"c", fingerprint_}, {"h", hosts()}, {"k", key}, {"p", port()}, {"v", 3}};
    return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
