#pragma once
#include "core/daemon/KeepAwake.hpp"
#include "kit/JSON.hpp"
#include "platform/UniqueFd.hpp"

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class Clock;
class DisplayAwake;
class DisplayPower;
class Executor;
class Log;
class Power;
class PowerSupplies;
class Store;

struct LidLayers {
    Store& store;
    Power& power;
    PowerSupplies& supplies;
    DisplayAwake& display;
    DisplayPower& displayPower;
    // Everything of the lid session runs here: its calls, polls, checks and callbacks.
    Executor& main;
    const Clock& clock;
    Log& log;
    // "lid-session.json" in the support folder.
    std::string marker;
    // This process.
    pid_t pid;
};

// The keep-awake lid session: while it runs, a block lock of sleep, the lid switch and idle
// keeps agents working with the lid closed, the display stays awake for computer use, and the
// backlight is dark while the lid is shut.
// It ends on its timer, on a low battery or on heat. Independently of sessions it stores the
// computer's power transitions as "power" events. Lives on the main loop for the life of the
// process; the kernel lets the lock go when the process dies, so sleep comes back at once.
class Lid final : public KeepAwake {
public:
    static constexpr int batteryFloor = 20;
    static constexpr double pollSeconds = 2.0;
    static constexpr double checkSeconds = 30.0;
    // The longest session: over a century, and far inside what a point in time can hold.
    static constexpr double maxHours = 1'000'000.0;

    // Removes a marker left by a crashed run, reads the lid, the lock and the display's state,
    // listens for
    // sleep and wake and starts the 2 s poll.
    explicit Lid(LidLayers layers);
    ~Lid() override;
    Lid(const Lid&) = delete;
    Lid& operator=(const Lid&) = delete;

    // Called after every change of the session or the note and after every stored power event.
    std::function<void()> onChange;

    bool canToggleSleep() const override;
    void installSudoers(std::function<void(bool installed)> done) override;
    void start(double hours) override;
    void stop(const std::string& why) override;
    bool active() const override { return until_.has_value(); }
    std::optional<Date> until() const override { return until_; }
    std::string note() const override { return note_; }

    static std::string title(std::string_view kind, bool sessionOn);
    // Why a session may not start or go on; nothing when it may.
    static std::optional<std::string> refuse(std::optional<int> battery, bool tooHot);
    // {"pid": 812, "prior": 0}, byte for byte.
    static std::string markerText(pid_t pid, bool prior);

private:
    void recover();
    bool sleepDisabled() const;
    std::optional<bool> ourLockListed() const;
    UniqueFd takeLock() const;
    void checkFloors();
    void pollLid();
    void emit(const std::string& kind, JSONMap detail = {});
    void dim();
    void restore();
    void changed();
    void afterSeconds(double seconds, std::function<void()> step);
    void scheduleCheck(unsigned session);
    void schedulePoll();

    LidLayers layers_;
    std::optional<Date> until_;
    std::string note_;
    UniqueFd lock_;  // the block lock of the running session
    bool displayHeld_ = false;
    bool prior_ = false;  // someone else kept the computer from sleeping when it started
    std::optional<float> savedBrightness_;  // a fraction of the backlight's maximum
    bool lidClosed_ = false;
    std::optional<bool> locked_;
    std::optional<bool> displayAsleep_;
    unsigned session_ = 0;  // counts starts and stops, so a stopped session's check does nothing
    // Jobs on the main loop hold this weakly: they do nothing once the session object is gone.
    std::shared_ptr<char> life_ = std::make_shared<char>();
};
