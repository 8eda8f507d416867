#include "platform/dbus/BusHello.hpp"

#include "PrivateBus.hpp"
#include "SilentBus.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>

namespace {

// A bus answers, refuses at once, or takes the connection and says nothing: only the last is
// waited out, and for no longer than the bound.
TEST(BusHello, TellsABusThatAnswersFromOneThatRefusesAndOneThatTakesTheConnectionAndIsSilent) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    SilentBus silent;
    ASSERT_FALSE(silent.address().empty());
    TempDir nothing;
    const struct Case {
        std::string address;
        BusHello::Answer answer;
    } cases[] = {
        {bus.address(), BusHello::Answer::answered},
        {silent.address(), BusHello::Answer::silent},
        {"unix:path=" + nothing.file("no-bus"), BusHello::Answer::refused},
        {"not an address", BusHello::Answer::refused},
    };
    for (const Case& c : cases) EXPECT_EQ(BusHello::ask(c.address, 2000), c.answer) << c.address;
}

}  // namespace
