#pragma once
#include "core/crypto/Box.hpp"
#include "core/link/LinkIdentity.hpp"
#include "core/link/LinkSession.hpp"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Store;
struct ifaddrs;
struct sockaddr;

// What one connection may cost. A peer must prove the key soon, and a phone that stops
// reading must not hold memory or the link's thread: replies and pushes waiting for it are
// capped in bytes (room for a few full "changes" pages; a single message larger than the cap
// still goes when nothing else waits), and each write has a deadline. Past either, that
// connection is closed with a log line; every other phone carries on.
struct LinkLimits {
    std::chrono::milliseconds auth{15'000};
    std::size_t sendQueueBytes = 16 * 1024 * 1024;
    std::chrono::milliseconds write{30'000};
    // How long a port in use is left before it is tried again.
    std::chrono::milliseconds listenRetry{5'000};
};

// One network of this machine: an interface address and its mask, 4 or 16 bytes each.
struct LanNet {
    std::string address;
    std::string mask;
};

// The phone's only road to this machine: a TLS WebSocket server that admits peers of the
// local networks, makes each connection prove the pairing key, then hands out the sealed
// outbox items page by page, frames by name, and pushes "changed" and "note" messages.
// All state lives on the link's own thread (one io_context); the members below that read or
// write it wait for that thread, and run at once when called on it.
class Link final {
public:
    static constexpr uint16_t fallbackPort = 47320;
    // Messages from a phone that has proved the key; before that only a small "hello" fits.
    static constexpr std::size_t maxMessage = 32 * 1024 * 1024;
    static constexpr std::size_t maxGreeting = 64 * 1024;

    // `QUOBEL_PORT` when it is a port number (1-65535, an optional leading "+"), else 47320;
    // read once.
    static uint16_t defaultPort();
    static uint16_t portFrom(const char* value);

    // Port 0 takes a free port when listening; `port()` then tells which.
    Link(Store& store, uint16_t port, LinkPlatform platform, LinkLimits limits = {});
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Loads or makes the TLS identity, then listens. Failures go to `error()` and the log.
    void start();
    // Stops listening and drops every phone, for good: a later `start` does nothing. For a
    // process giving way to another copy, which listens on the same port.
    void stop();
    std::optional<SymmetricKey> key() const;
    // Every write drops every authenticated phone, also when the key is the same.
    void setKey(std::optional<SymmetricKey> key);
    // The number of authenticated phones. Never waits for the link's thread.
    int connected() const;
    // Returns at once; the message goes to every authenticated phone.
    void broadcast(const nlohmann::json& message);
    // Invoked on the link's thread with `joined` and `unpair`.
    void setOnEffect(std::function<void(LinkEffect)> onEffect);
    // Base64 of the certificate's SHA-256; empty until `start()` loaded the identity.
    const std::string& fingerprint() const { return fingerprint_; }
    // Whether `start()` replaced an earlier identity: a phone paired before can no longer trust
    // this one and must be paired again.
    bool renewedIdentity() const { return renewed_; }
    // Why the link does not listen; never waits for the link's thread.
    std::optional<std::string> error() const;
    uint16_t port() const;
    // The pairing QR payload for the given base64 key text; nothing until the identity is
    // loaded, as a code without the certificate's pin would let the phone trust any server.
    std::optional<std::string> qr(const std::string& key) const;

    // The identity in "tls.p12", made with two openssl runs when it or its passphrase is
    // missing. One that does not open (damaged, or its passphrase changed) is kept as
    // "tls.p12.damaged" and a new one made; `renewed` learns whether an earlier identity was
    // replaced, which a paired phone's pin no longer matches. Raises RelayError, or
    // std::filesystem::filesystem_error when the temporary folder cannot be made.
    static TlsIdentity identity(const LinkPlatform& platform, bool* renewed = nullptr);
    static std::string certDER(const TlsIdentity& identity);
    static std::string fingerprintOf(const TlsIdentity& identity);

    // This machine's wired and wireless networks ("en…", "eth…", "wl…" interfaces that are up).
    static std::vector<LanNet> lan();
    static std::vector<LanNet> lan(const ifaddrs* list);
    // The 4 or 16 address bytes of an IPv4 or IPv6 endpoint; empty for anything else.
    static std::string address(const sockaddr* endpoint);
    // Loopback, IPv6 link-local and the local networks are admitted; IPv4-mapped IPv6
    // addresses are judged by their IPv4 address.
    static bool onLink(std::string_view peer, const std::vector<LanNet>& lan);
    // The host name + ".local", then the IPv4 addresses of `lan()`.
    static std::vector<std::string> hosts();
    static std::vector<std::string> hosts(const std::string& hostName, const std::vector<LanNet>& lan);

private:
    class Server;
    std::string fingerprint_;
    bool renewed_ = false;
    std::unique_ptr<Server> server_;
    LinkPlatform platform_;
};
