#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Hashing and secure random bytes on OpenSSL. Byte strings are std::string.
namespace Crypto {

// `count` bytes from the system's secure random generator.
std::string random(std::size_t count);
// The 32-byte SHA-256 digest of `bytes`.
std::string sha256(std::string_view bytes);
// The lowercase hexadecimal SHA-256 of `text`.
std::string sha256hex(std::string_view text);

}  // namespace Crypto
