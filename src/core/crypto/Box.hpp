#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// A 256-bit AES key: the pairing key that the computer and the phone share.
class SymmetricKey {
public:
    static constexpr std::size_t size = 32;
    // Exactly 32 bytes, else nothing.
    static std::optional<SymmetricKey> fromBytes(std::string_view bytes);
    // A fresh key from the secure random generator.
    static SymmetricKey random();

    SymmetricKey(const SymmetricKey&) = default;
    SymmetricKey& operator=(const SymmetricKey&) = default;
    ~SymmetricKey();

    const unsigned char* data() const { return bytes_.data(); }
    std::string bytes() const { return std::string(reinterpret_cast<const char*>(bytes_.data()), size); }
    bool operator==(const SymmetricKey& other) const;

private:
    SymmetricKey() = default;
    std::array<unsigned char, size> bytes_{};
};

// AES-256-GCM in the combined form: 12-byte nonce, ciphertext, 16-byte tag; no associated data.
// Everything the phone receives and its proof in the handshake use this one form.
namespace Box {

constexpr std::size_t nonceSize = 12;
constexpr std::size_t tagSize = 16;

// Seals under a fresh random nonce; nothing only on a failure of the cipher itself.
[[nodiscard]] std::optional<std::string> seal(std::string_view plaintext, const SymmetricKey& key);
// Nothing when the bytes are shorter than a nonce and a tag or do not verify under the key.
[[nodiscard]] std::optional<std::string> open(std::string_view box, const SymmetricKey& key);

}  // namespace Box
