#include "platform/Random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>

namespace {

std::uint64_t word() {
    std::uint64_t value = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&value);
    std::size_t filled = 0;
    while (filled < sizeof value) {
        const ssize_t got = ::getrandom(bytes + filled, sizeof value - filled, 0);
        if (got > 0) filled += std::size_t(got);
        else if (got < 0 && errno != EINTR) break;  // cannot happen for 8 bytes once the pool is ready
    }
    return value;
}

}  // namespace

std::uint64_t SystemRandom::uniform(std::uint64_t upper) {
    if (upper == UINT64_MAX) return word();
    const std::uint64_t range = upper + 1;
    // Rejects the top sliver of the 64-bit range so every value is equally likely.
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % range;
    std::uint64_t value = word();
    while (value >= limit) value = word();
    return value % range;
}
