#include "core/crypto/Box.hpp"

#include "core/crypto/Crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>

std::optional<SymmetricKey> SymmetricKey::fromBytes(std::string_view bytes) {
    if (bytes.size() != size) return std::nullopt;
    SymmetricKey key;
    std::copy(bytes.begin(), bytes.end(), key.bytes_.begin());
    return key;
}

SymmetricKey SymmetricKey::random() {
    return *fromBytes(Crypto::random(size));
}

SymmetricKey::~SymmetricKey() {
    OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

bool SymmetricKey::operator==(const SymmetricKey& other) const {
    return CRYPTO_memcmp(bytes_.data(), other.bytes_.data(), size) == 0;
}

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext() {
    return CipherContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
}

unsigned char* bytesOf(std::string& text) {
    return reinterpret_cast<unsigned char*>(text.data());
}

const unsigned char* bytesOf(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

namespace Box {

std::optional<std::string> seal(std::string_view plaintext, const SymmetricKey& key) {
    std::string box = Crypto::random(nonceSize);
    box.resize(nonceSize + plaintext.size() + tagSize);
    auto context = newContext();
    int length = 0;
    if (!context ||
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), bytesOf(box)) != 1 ||
        EVP_EncryptUpdate(context.get(), bytesOf(box) + nonceSize, &length, bytesOf(plaintext),
                          int(plaintext.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), bytesOf(box) + nonceSize + length, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, int(tagSize),
                            bytesOf(box) + nonceSize + plaintext.size()) != 1)
        return std::nullopt;
    return box;
}

std::optional<std::string> open(std::string_view box, const SymmetricKey& key) {
    if (box.size() < nonceSize + tagSize) return std::nullopt;
    const std::size_t cipherSize = box.size() - nonceSize - tagSize;
    std::string tag(box.substr(nonceSize + cipherSize));
    std::string plaintext(cipherSize, '\0');
    auto context = newContext();
    int length = 0;
    if (!context ||
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), bytesOf(box)) != 1 ||
        EVP_DecryptUpdate(context.get(), bytesOf(plaintext), &length, bytesOf(box) + nonceSize,
                          int(cipherSize)) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, int(tagSize), bytesOf(tag)) != 1 ||
        EVP_DecryptFinal_ex(context.get(), bytesOf(plaintext) + length, &length) != 1)
        return std::nullopt;
    return plaintext;
}

}  // namespace Box
