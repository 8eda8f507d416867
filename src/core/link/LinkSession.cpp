#include "core/link/LinkSession.hpp"

#include "core/crypto/Crypto.hpp"
#include "kit/json/JsonAccess.hpp"
#include "kit/store/Store.hpp"
#include "kit/text/Text.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace {

using Json = nlohmann::json;

// The phone's cursor: a decimal integer with an optional sign. Anything else (absent, a JSON
// number, not a number, out of range) is no position. Sequence numbers start at 1, so a
// negative cursor lists what 0 lists; reading it as 0 keeps the reply's token a text of digits.
std::optional<int64_t> position(const Json& message) {
    auto token = message.find("token");
    if (token == message.end() || !token->is_string()) return std::nullopt;
    std::string_view text = token->get_ref<const std::string&>();
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    if (negative) return 0;
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string base64(const Store::Bytes& bytes) {
    return Text::base64(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Json idOf(const Json& message) {
    auto id = message.find("id");
    return id == message.end() ? Json(nullptr) : *id;
}

}  // namespace

LinkSession::LinkSession() : LinkSession(Crypto::random(nonceSize)) {}

LinkSession::LinkSession(std::string nonce) : nonce_(std::move(nonce)) {}

Json LinkSession::challenge() const {
    return {{"op", "challenge"}, {"n", Text::base64(nonce_)}};
}

std::optional<Json> LinkSession::decode(std::string_view text) {
    return ::json(text);
}

LinkSession::Outcome LinkSession::handle(const Json& message, const std::optional<SymmetricKey>& key,
                                         Store& store) {
    auto opField = message.find("op");
    const std::string op = opField != message.end() && opField->is_string() ? opField->get<std::string>() : "";
    if (!authed_) return op == "hello" ? hello(message, key) : Outcome{std::nullopt, LinkEffect::close};

    const Json id = idOf(message);
    if (op == "changes") {
        Json reply = changes(message, store);
        reply["id"] = id;
        return {std::move(reply), LinkEffect::none};
    }
    if (op == "frame") {
        Json reply = frame(message, store);
        reply["id"] = id;
        return {std::move(reply), LinkEffect::none};
    }
    if (op == "unpair") return {Json{{"id", id}, {"ok", true}}, LinkEffect::unpair};
    return {Json{{"id", id}, {"error", "unknown op"}}, LinkEffect::none};
}

LinkSession::Outcome LinkSession::hello(const Json& message, const std::optional<SymmetricKey>& key) {
    const Outcome refused{std::nullopt, LinkEffect::close};
    auto proof = message.find("b");
    if (!key || proof == message.end() || !proof->is_string()) return refused;
    auto box = Text::fromBase64(proof->get_ref<const std::string&>());
    if (!box) return refused;
    auto plaintext = Box::open(*box, *key);
    if (!plaintext || *plaintext != nonce_) return refused;
    authed_ = true;
    return {Json{{"op", "ok"}}, LinkEffect::joined};
}

Json LinkSession::changes(const Json& message, Store& store) {
    auto page = store.outboxChanges(position(message), pageSize);
    Json items = Json::array();
    for (auto& [name, bytes] : page.items) items.push_back({{"name", name}, {"b", base64(bytes)}});
    const bool more = items.size() == std::size_t(pageSize);
    return {{"items", std::move(items)}, {"token", std::to_string(page.token)}, {"reset", page.reset}, {"more", more}};
}

Json LinkSession::frame(const Json& message, Store& store) {
    auto name = message.find("name");
    std::optional<Store::Bytes> bytes;
    if (name != message.end() && name->is_string()) bytes = store.outboxGet(name->get<std::string>());
    return {{"b", bytes ? Json(base64(*bytes)) : Json(nullptr)}};
}
