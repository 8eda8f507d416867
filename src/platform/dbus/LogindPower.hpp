#pragma once
#include "platform/dbus/Power.hpp"

#include <memory>
#include <optional>
#include <string>

class Executor;
class Log;

// logind and polkit on the system bus, through one sd-bus connection that lives on a thread
// of its own. Calls wait for an answer at most 2 s, and a service that left one unanswered is
// not asked again for 30 s (its calls end at once with no answer meanwhile), so a hung logind
// does not make every poll wait; a polkit question the user answers waits on that thread
// without holding it, and its answer is posted. A bus that is gone is tried again
// at the next call. A "delay" lock of sleep is held so that the computer waits until the sleep
// callback has returned.
class LogindPower final : public Power {
public:
    // Callbacks are posted to `callbacks`; `who` names this program in its locks; `address`
    // replaces the system bus (tests).
    LogindPower(Executor& callbacks, Log& log, std::string who, std::optional<std::string> address = std::nullopt);
    ~LogindPower() override;
    LogindPower(const LogindPower&) = delete;
    LogindPower& operator=(const LogindPower&) = delete;

    UniqueFd inhibit(const std::string& what, const std::string& who, const std::string& why,
                     const std::string& mode) override;
    std::optional<std::vector<Inhibitor>> inhibitors() override;
    std::optional<std::string> handleLidSwitch() override;
    Permission mayInhibit() override;
    void askToInhibit(std::function<void(bool allowed)> answered) override;
    std::optional<bool> lidClosed() override;
    std::optional<bool> locked() override;
    [[nodiscard]] bool setBrightness(const std::string& backlight, std::uint32_t value) override;
    void onSleep(std::function<void(bool sleeping)> sleeping) override;

private:
    struct Bus;
    std::unique_ptr<Bus> bus_;
};
