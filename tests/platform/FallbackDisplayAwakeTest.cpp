// FallbackDisplayAwake: the second way only when the first refuses, released where it was held.
#include "FakeDisplayAwake.hpp"
#include "platform/dbus/FallbackDisplayAwake.hpp"

#include <gtest/gtest.h>

namespace {

TEST(FallbackDisplayAwake, HoldsWithTheFirstWayThatAgreesAndReleasesThatOne) {
    struct Case {
        bool firstAgrees, secondAgrees;
        bool held;
        int firstAsked, secondAsked;
        int firstReleases, secondReleases;
    };
    const Case cases[] = {
        {true, true, true, 1, 0, 1, 0},
        {false, true, true, 1, 1, 0, 1},
        {false, false, false, 1, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firstAgrees << c.secondAgrees);
        FakeDisplayAwake first, second;
        first.agrees = c.firstAgrees;
        second.agrees = c.secondAgrees;
        FallbackDisplayAwake display(first, second);
        EXPECT_EQ(display.hold("Vazezi Ruvuru", "why"), c.held);
        EXPECT_EQ(int(first.reasons.size()), c.firstAsked);
        EXPECT_EQ(int(second.reasons.size()), c.secondAsked);
        display.release();
        display.release();  // a second release finds nothing held
        EXPECT_EQ(first.releases, c.firstReleases);
        EXPECT_EQ(second.releases, c.secondReleases);
    }
}

}  // namespace
