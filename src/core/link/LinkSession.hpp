#pragma once
#include "core/crypto/Box.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

class Store;

// What one phone message did to the link.
enum class LinkEffect {
    none,    // nothing beyond the reply
    joined,  // the connection has just proved the key
    unpair,  // the phone asked to be unpaired
    close,   // the connection must be closed (a failed or out-of-order handshake)
};

// One connection's side of the protocol, without sockets: the challenge it was sent, whether
// the phone has proved the key, and the answer to each decoded message.
class LinkSession {
public:
    static constexpr std::size_t nonceSize = 32;
    static constexpr int pageSize = 500;

    struct Outcome {
        std::optional<nlohmann::json> reply;
        LinkEffect effect = LinkEffect::none;
    };

    // A fresh 32-byte challenge from the secure random generator.
    LinkSession();
    explicit LinkSession(std::string nonce);

    const std::string& nonce() const { return nonce_; }
    bool authed() const { return authed_; }
    // {"op":"challenge","n": base64 of the nonce}, sent as soon as the connection is admitted.
    nlohmann::json challenge() const;

    // A received text as a message: a JSON object no deeper than `maxJsonDepth`, so that
    // copying or answering it cannot run out of stack; absent for anything else.
    static std::optional<nlohmann::json> decode(std::string_view text);

    // Answers one message: before the proof only a valid "hello" is taken (anything else
    // closes the connection, without a reply); after it, "changes", "frame" and "unpair".
    [[nodiscard]] Outcome handle(const nlohmann::json& message, const std::optional<SymmetricKey>& key,
                                 Store& store);

private:
    Outcome hello(const nlohmann::json& message, const std::optional<SymmetricKey>& key);
    static nlohmann::json changes(const nlohmann::json& message, Store& store);
    static nlohmann::json frame(const nlohmann::json& message, Store& store);

    std::string nonce_;
    bool authed_ = false;
};
