#pragma once
#include "core/parsers/ParseOut.hpp"
#include "kit/store/Store.hpp"

// Applies a parser's output as the ingester does, in one transaction: drops first, then the
// events (unredacted here), then the metadata. True when it committed.
[[nodiscard]] bool applyTo(Store& store, const ParseOut& out);
