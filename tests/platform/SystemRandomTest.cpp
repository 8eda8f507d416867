#include "platform/Random.hpp"

#include <gtest/gtest.h>

#include <set>

TEST(SystemRandom, StaysWithinTheBoundAndVaries) {
    SystemRandom random;
    std::set<std::uint64_t> seen;
    for (int i = 0; i < 2000; ++i) {
        const auto value = random.uniform(999);
        ASSERT_LE(value, 999u);
        seen.insert(value);
    }
    EXPECT_GT(seen.size(), 500u);
    EXPECT_EQ(random.uniform(0), 0u);
    EXPECT_LE(random.uniform(1), 1u);
    random.uniform(UINT64_MAX);  // the whole range: no modulo of zero
}
