#pragma once
#include "core/daemon/KeepAwake.hpp"
#include "kit/json/JSON.hpp"
#include "platform/dbus/Power.hpp"
#include "platform/files/UniqueFd.hpp"
#include "platform/process/Lifeline.hpp"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Clock;
class DisplayAwake;
class DisplayPower;
class Executor;
class Log;
class PowerSupplies;
class Store;

struct LidLayers {
    Store& store;
    // Posts its callbacks to `queue`.
    Power& power;
    PowerSupplies& supplies;
    DisplayAwake& display;
    DisplayPower& displayPower;
    // The session's own thread: everything that asks the system (logind, polkit, the screen
    // saver, the display) runs here, and so do its polls, checks and callbacks.
    Executor& queue;
    // Where the answers of start, stop and the set-up go.
    Executor& main;
    const Clock& clock;
    Log& log;
    // "lid-session.json" in the support folder; "lid-brightness.json" beside it keeps the
    // backlight's level while the session has it dark.
    std::string marker;
    // This process.
    pid_t pid;
    // Called after every change of the session or the note and after every stored power event.
    std::function<void()> onChange = {};
};

// The keep-awake lid session: while it runs, a block lock of sleep, the lid switch and idle
// keeps agents working with the lid closed, the display stays awake for computer use, and the
// backlight is dark while the lid is shut.
// It ends on its timer, on a low battery or on heat. Independently of sessions it stores the
// computer's power transitions as "power" events. Works on its own queue for the life of the
// process, so a power manager that is slow to answer holds up nothing else; the kernel lets the
// lock go when the process dies, so sleep comes back at once.
class Lid final : public KeepAwake {
public:
    static constexpr int batteryFloor = 20;
    static constexpr double pollSeconds = 2.0;
    static constexpr double checkSeconds = 30.0;
    // The longest session: over a century, and far inside what a point in time can hold.
    static constexpr double maxHours = 1'000'000.0;
    // A marker is read only up to this size.
    static constexpr std::size_t markerBytes = 1 << 20;

    // Returns at once. First on its queue: removes a marker left by a crashed run, reads the
    // lid, the lock and the display's state, brings back a backlight such a run left dark when
    // the lid reads open, asks whether the set-up is done; then listens for sleep and wake and
    // starts the 2 s poll.
    explicit Lid(LidLayers layers);
    // Waits for a step of the session's queue that is running.
    ~Lid() override;
    Lid(const Lid&) = delete;
    Lid& operator=(const Lid&) = delete;

    SetUp setUpState() override;
    void askSetUp(std::function<void(SetUp)> done) override;
    void installSudoers(std::function<void(bool installed)> done) override;
    void start(double hours, std::function<void(Started)> done = {}) override;
    void stop(const std::string& why, std::function<void()> done = {}) override;
    bool active() const override { return until().has_value(); }
    std::optional<Date> until() const override;
    std::string note() const override;

    static std::string title(std::string_view kind, bool sessionOn);
    // Why a session may not start or go on; nothing when it may.
    static std::optional<std::string> refuse(std::optional<int> battery, bool tooHot);
    // {"pid": 812, "prior": 0}, byte for byte.
    static std::string markerText(pid_t pid, bool prior);
    static constexpr const char* brightnessName = "lid-brightness.json";
    // A backlight's name from that file is shown in a log line up to this many characters.
    static constexpr std::size_t shownNameLength = 64;

private:
    // The steps on the session's queue.
    void begin();
    // Asks the system whether the set-up is done and keeps the answer.
    Power::Permission askSystem();
    // Asks it once for every caller that waited meanwhile; `then` of each gets the answer.
    void answerSetUp();
    // Has the question asked unless one waits on the queue; `then`, when given, gets its answer
    // on the queue. Called holding `shown_`.
    void whenSetUpKnown(std::function<void(const Power::Permission&)> then);
    Started startNow(double hours, const Power::Permission& setUp);
    Started outcome(std::optional<bool> setUp) const;
    void stopNow(const std::string& why);
    void recover();
    void loadBrightness();
    bool sleepDisabled() const;
    std::optional<bool> ourLockListed() const;
    UniqueFd takeLock() const;
    void checkFloors();
    void pollLid();
    void emit(const std::string& kind, JSONMap detail = {});
    bool keepSavedIfFit();
    void dim();
    void restore();
    // No level kept any more, in memory or on disk.
    void forgetSavedBrightness();
    void setNote(std::string note);
    void changed();
    void scheduleCheck(unsigned session);
    void schedulePoll();

    LidLayers layers_;
    // Ended first when the session goes: its steps, timers and the power layer's callbacks do
    // nothing after that, and one running holds it up. They need no lock among themselves: all
    // run on the queue, the power layer's callbacks too (it posts them there).
    Lifeline life_;

    // Under `shown_`: written on the queue (the question's state by callers too), read anywhere.
    mutable std::mutex shown_;
    std::optional<Date> until_;
    std::string note_;
    SetUp setUp_{std::nullopt, "waiting for the system's answer"};
    // A question whether the set-up is done waits on the queue, not yet asked (the first one
    // does); who comes before it is asked shares its answer, who comes later gets a new one.
    bool questionWaits_ = true;
    std::vector<std::function<void(const Power::Permission&)>> waiting_;  // for its answer
    unsigned startsWaiting_ = 0;  // starts that wait for the answer or run

    // The queue's own.
    UniqueFd lock_;  // the block lock of the running session
    bool displayHeld_ = false;
    bool prior_ = false;  // someone else kept the computer from sleeping when it started
    // The backlight's level before the session dimmed it, also in `brightnessFile_` so that it
    // outlives a crash; kept until it is set back, or until no backlight there is can take it.
    struct Brightness {
        std::string backlight;
        std::uint32_t value = 0;
    };
    std::optional<Brightness> savedBrightness_;
    const std::string brightnessFile_;
    bool restoreFailed_ = false;  // said once, until a restore works
    bool lidClosed_ = false;
    std::optional<bool> locked_;
    std::optional<bool> displayAsleep_;
    unsigned session_ = 0;  // counts starts and stops, so a stopped session's check does nothing
};
