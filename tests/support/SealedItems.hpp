#pragma once
#include "core/crypto/Box.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

// Opening what the outbox seals, as the phone does.
namespace SealedItems {

// The inflated bytes of a raw DEFLATE stream; absent when it is not a whole one.
std::optional<std::string> inflateRaw(std::string_view compressed);
// An "Item": opened, inflated and parsed; null when any step fails.
nlohmann::json openItem(std::string_view sealed, const SymmetricKey& key);
// A PNG of `width` x `height`; `noisy` rows of random pixels make it hard to compress.
std::string png(int width, int height, int noisyRows = 0);

}  // namespace SealedItems
