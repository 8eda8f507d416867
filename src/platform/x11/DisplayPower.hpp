#pragma once
#include <optional>

// The display's own power saving, as the desktop tells it.
class DisplayPower {
public:
    virtual ~DisplayPower() = default;
    // Whether the display sleeps (its power saving put it in standby, suspend or off); nothing
    // while that cannot be known.
    virtual std::optional<bool> asleep() = 0;
};
