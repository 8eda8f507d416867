#include "core/link/Link.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

namespace {

std::string ip(const std::string& text) {
    unsigned char bytes[16];
    if (inet_pton(AF_INET, text.c_str(), bytes) == 1) return std::string(reinterpret_cast<char*>(bytes), 4);
    if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) return std::string(reinterpret_cast<char*>(bytes), 16);
    ADD_FAILURE() << "not an address: " << text;
    return {};
}

// A hand-made interface list, as getifaddrs gives it.
class Interfaces {
public:
    void add(const std::string& name, const std::string& address, const std::string& mask,
             unsigned flags = IFF_UP) {
        auto& entry = entries_.emplace_back();
        names_.push_back(name);
        entry.ifa_name = names_.back().data();
        entry.ifa_flags = flags;
        entry.ifa_addr = endpoint(address);
        entry.ifa_netmask = endpoint(mask);
        for (std::size_t i = 0; i + 1 < entries_.size(); ++i) entries_[i].ifa_next = &entries_[i + 1];
    }
    const ifaddrs* list() const { return entries_.empty() ? nullptr : &entries_.front(); }

private:
    sockaddr* endpoint(const std::string& text) {
        auto& storage = endpoints_.emplace_back();
        std::string bytes = ip(text);
        if (bytes.size() == 4) {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
            v4->sin_family = AF_INET;
            std::memcpy(&v4->sin_addr, bytes.data(), 4);
        } else {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
            v6->sin6_family = AF_INET6;
            std::memcpy(&v6->sin6_addr, bytes.data(), 16);
        }
        return reinterpret_cast<sockaddr*>(&storage);
    }

    std::deque<ifaddrs> entries_;
    std::deque<std::string> names_;
    std::deque<sockaddr_storage> endpoints_;
};

TEST(LinkNetworkTest, LanKeepsWiredAndWirelessInterfacesThatAreUp) {
    Interfaces interfaces;
    interfaces.add("lo", "127.0.0.1", "255.0.0.0", IFF_UP | IFF_LOOPBACK);
    interfaces.add("eth0", "192.168.1.20", "255.255.255.0");
    interfaces.add("eth0", "fd00::2", "ffff:ffff:ffff:ffff::");
    interfaces.add("enp3s0", "10.0.0.5", "255.0.0.0");
    interfaces.add("wlp2s0", "172.16.4.4", "255.255.0.0");
    interfaces.add("wlan1", "192.168.7.7", "255.255.255.0", 0);  // down
    interfaces.add("docker0", "172.17.0.1", "255.255.0.0");
    interfaces.add("tun0", "10.8.0.2", "255.255.255.0");
    interfaces.add("en0", "192.168.9.9", "ffff::");  // mask of another family

    auto nets = Link::lan(interfaces.list());
    ASSERT_EQ(nets.size(), 4u);
    EXPECT_EQ(nets[0].address, ip("192.168.1.20"));
    EXPECT_EQ(nets[0].mask, ip("255.255.255.0"));
    EXPECT_EQ(nets[1].address, ip("fd00::2"));
    EXPECT_EQ(nets[2].address, ip("10.0.0.5"));
    EXPECT_EQ(nets[3].address, ip("172.16.4.4"));

    EXPECT_EQ(Link::hosts("studio", nets), (std::vector<std::string>{"studio.local", "192.168.1.20", "10.0.0.5", "172.16.4.4"}));
    EXPECT_EQ(Link::hosts("", {nets[0], nets[0]}), (std::vector<std::string>{"192.168.1.20"}));
}

TEST(LinkNetworkTest, OnLinkAdmitsLoopbackLinkLocalAndTheLocalNetworks) {
    const std::vector<LanNet> lan = {{ip("192.168.1.20"), ip("255.255.255.0")},
                                     {ip("fd00::2"), ip("ffff:ffff:ffff:ffff::")}};
    const std::vector<std::pair<std::string, bool>> cases = {
        {"127.0.0.1", true},
        {"127.200.1.1", true},
        {"::1", true},
        {"::ffff:127.0.0.1", true},
        {"fe80::1", true},
        {"febf::1", true},
        {"fec0::1", false},
        {"192.168.1.99", true},
        {"::ffff:192.168.1.99", true},
        {"192.168.2.1", false},
        {"::ffff:192.168.2.1", false},
        {"fd00::77", true},
        {"fd01::77", false},
        {"8.8.8.8", false},
        {"::", false},
    };
    for (const auto& [peer, admitted] : cases) EXPECT_EQ(Link::onLink(ip(peer), lan), admitted) << peer;
    EXPECT_FALSE(Link::onLink("", lan));
    EXPECT_TRUE(Link::onLink(ip("127.0.0.1"), {}));
    EXPECT_FALSE(Link::onLink(ip("192.168.1.99"), {}));
}

TEST(LinkNetworkTest, AddressOfEndpoints) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    inet_pton(AF_INET, "10.1.2.3", &v4.sin_addr);
    EXPECT_EQ(Link::address(reinterpret_cast<sockaddr*>(&v4)), ip("10.1.2.3"));
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    inet_pton(AF_INET6, "fe80::9", &v6.sin6_addr);
    EXPECT_EQ(Link::address(reinterpret_cast<sockaddr*>(&v6)), ip("fe80::9"));
    sockaddr other{};
    other.sa_family = AF_UNIX;
    EXPECT_EQ(Link::address(&other), "");
    EXPECT_EQ(Link::address(nullptr), "");
}

TEST(LinkNetworkTest, PortFromTheEnvironment) {
    const std::vector<std::pair<const char*, uint16_t>> cases = {
        {nullptr, 47320}, {"", 47320},   {"50000", 50000}, {"+50001", 50001}, {"65535", 65535},
        {"65536", 47320}, {"-5", 47320}, {"abc", 47320},   {"80x", 47320},    {" 80", 47320},
        {"0", 47320},     {"+", 47320},  {"00080", 80},    {"99999999999999999999", 47320},
    };
    for (const auto& [value, port] : cases) EXPECT_EQ(Link::portFrom(value), port) << (value ? value : "(unset)");
}

}  // namespace
