#include "core/link/Link.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace {

std::string bytesOf(const void* data, std::size_t size) {
    return std::string(static_cast<const char*>(data), size);
}

// Linux names its wired interfaces "en…" or "eth…" and its wireless ones "wl…".
bool isLanInterface(std::string_view name) {
    return name.starts_with("en") || name.starts_with("eth") || name.starts_with("wl");
}

bool isLinkLocal(std::string_view address) {
    return address.size() == 16 && (unsigned char)address[0] == 0xFE && ((unsigned char)address[1] & 0xC0) == 0x80;
}

bool isIPv6Loopback(std::string_view address) {
    return address == std::string(15, '\0') + '\1';
}

// ::ffff:a.b.c.d as a.b.c.d.
std::string_view unmapped(std::string_view address) {
    static const std::string prefix = std::string(10, '\0') + "\xFF\xFF";
    return address.size() == 16 && address.starts_with(prefix) ? address.substr(12) : address;
}

bool sameNetwork(std::string_view peer, const LanNet& net) {
    if (net.address.size() != peer.size() || net.mask.size() != peer.size()) return false;
    for (std::size_t i = 0; i < peer.size(); ++i)
        if ((peer[i] ^ net.address[i]) & net.mask[i]) return false;
    return true;
}

}  // namespace

uint16_t Link::portFrom(const char* value) {
    if (!value) return fallbackPort;
    std::string_view text = value;
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return fallbackPort;
    unsigned port = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // Port 0 would make the listener take a random port that the QR payload cannot name.
    if (error != std::errc() || end != text.data() + text.size() || port == 0 || port > 65535) return fallbackPort;
    return uint16_t(port);
}

uint16_t Link::defaultPort() {
    static const uint16_t port = portFrom(std::getenv("QUOBEL_PORT"));
    return port;
}

std::vector<LanNet> Link::lan() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    auto nets = lan(list);
    freeifaddrs(list);
    return nets;
}

std::vector<LanNet> Link::lan(const ifaddrs* list) {
    std::vector<LanNet> nets;
    for (auto entry = list; entry; entry = entry->ifa_next) {
        if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK)) continue;
        if (!entry->ifa_name || !isLanInterface(entry->ifa_name) || !entry->ifa_addr || !entry->ifa_netmask) continue;
        std::string address = Link::address(entry->ifa_addr);
        if (address.empty() || entry->ifa_netmask->sa_family != entry->ifa_addr->sa_family) continue;
        nets.push_back({std::move(address), Link::address(entry->ifa_netmask)});
    }
    return nets;
}

std::string Link::address(const sockaddr* endpoint) {
    if (!endpoint) return {};
    if (endpoint->sa_family == AF_INET)
        return bytesOf(&reinterpret_cast<const sockaddr_in*>(endpoint)->sin_addr, 4);
    if (endpoint->sa_family == AF_INET6)
        return bytesOf(&reinterpret_cast<const sockaddr_in6*>(endpoint)->sin6_addr, 16);
    return {};
}

bool Link::onLink(std::string_view peer, const std::vector<LanNet>& lan) {
    peer = unmapped(peer);
    if (peer.empty()) return false;
    if (peer.size() == 16 && (isLinkLocal(peer) || isIPv6Loopback(peer))) return true;
    if (peer.size() == 4 && (unsigned char)peer[0] == 127) return true;
    return std::any_of(lan.begin(), lan.end(), [&](const LanNet& net) { return sameNetwork(peer, net); });
}
