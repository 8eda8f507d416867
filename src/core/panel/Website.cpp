#include "core/panel/Website.hpp"

#include "platform/Log.hpp"
#include "platform/files/Defaults.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace {

bool loopback(const std::string& host) {
    return host == "127.0.0.1" || host == "[::1]" || host == "localhost";
}

bool hostCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '[' || c == ']' || c == ':';
}

}  // namespace

std::optional<Website> Website::parse(const std::string& text) {
    std::string origin = text;
    if (!origin.empty() && origin.back() == '/') origin.pop_back();
    const bool https = origin.starts_with("https://");
    if (!https && !origin.starts_with("http://")) return std::nullopt;
    const std::string authority = origin.substr(https ? 8 : 7);
    if (authority.empty() || !std::all_of(authority.begin(), authority.end(), hostCharacter)) return std::nullopt;
    // The host without its port; a bracketed IPv6 address keeps its brackets.
    const auto close = authority.find(']');
    const auto colon = authority.find(':', close == std::string::npos ? 0 : close);
    std::string host = authority.substr(0, colon);
    if (colon != std::string::npos && (colon + 1 == authority.size() ||
                                       !std::all_of(authority.begin() + long(colon) + 1, authority.end(),
                                                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })))
        return std::nullopt;
    if (host.empty() || (!https && !loopback(host))) return std::nullopt;
    return Website{origin, host};
}

std::optional<Website> Website::fromDefaults(const Defaults& defaults, Log& log) {
    const auto value = defaults.get("website");
    if (!value || (value->is_string() && value->get<std::string>().empty())) return std::nullopt;
    auto site = value->is_string() ? parse(value->get<std::string>()) : std::nullopt;
    if (!site) log.write("RevedOzovez: the setting \"website\" is not an https origin; it is left unused");
    return site;
}
