#pragma once
#include "platform/dbus/DisplayAwake.hpp"

#include <cstdint>
#include <optional>
#include <string>

class Log;
struct sd_bus;

// The desktop's org.freedesktop.ScreenSaver on the user's session bus. The connection stays
// open while held: the desktop drops an inhibition whose holder went away, so a crash lets the
// display sleep again. Calls wait at most 2 s; used from one thread.
class ScreenSaverDisplayAwake final : public DisplayAwake {
public:
    // `address` replaces the session bus (tests).
    explicit ScreenSaverDisplayAwake(Log& log, std::optional<std::string> address = std::nullopt);
    ~ScreenSaverDisplayAwake() override;
    ScreenSaverDisplayAwake(const ScreenSaverDisplayAwake&) = delete;
    ScreenSaverDisplayAwake& operator=(const ScreenSaverDisplayAwake&) = delete;

    bool hold(const std::string& who, const std::string& why) override;
    void release() override;

private:
    Log& log_;
    std::optional<std::string> address_;
    sd_bus* bus_ = nullptr;
    std::optional<std::uint32_t> cookie_;
};
