#pragma once
#include "core/panel/PanelCore.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class Clock;
class Executor;
class StatusIcon;

namespace Panel {

// What the panel and the first-run window show, copied out of the core every 2 s.
struct State {
    Permissions::Grants grants;
    std::string captureStatus = "off";
    std::string sync = "Not paired";
    bool paired = false;
    bool joined = false;
    std::optional<std::string> qr;  // the pairing payload the pairing page shows
    bool busy = false;              // a rescan started here is running
    std::optional<std::string> driftNote;
    int sessionsToday = 0;
    bool working = false;
};

// The observable state behind the panel. Everything runs on the main loop except the store
// queries of a refresh, which run on `work`. Observers are told of every write of a field,
// also of an unchanged value.
class Model {
public:
    static constexpr double refreshSeconds = 2.0;
    using Done = std::function<void()>;

    struct Layers {
        PanelCore& core;
        Executor& main;
        Executor& work;
        const Clock& clock;
    };

    // Starts the 2 s refresh and one refresh at once.
    explicit Model(Layers layers);
    ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    const State& state() const { return state_; }
    PanelCore& core() { return core_; }
    // Calls `observer` after each change for as long as it returns true.
    void observe(std::function<bool()> observer);
    // The tray's mark and activity line, told at once and then whenever either changes.
    void setStatusIcon(StatusIcon* icon);

    // Refreshes every field; `done` after a refresh that began after this call. Refreshes run
    // one at a time: one asked for meanwhile follows the current one.
    void tick(Done done = {});
    // Forgets the pairing, drops the phones, clears the code, refreshes.
    void unpair(Done done = {});
    // A new pairing whose code the pairing page shows, then a refresh. When none can be made
    // now, nothing changes and `refused` gets the reason instead.
    void pair(Done done, std::function<void(const std::string& why)> refused);
    // Reads the last `days` days of logs again, unless a rescan started here still runs.
    void rescan(int days);

private:
    template <class T>
    void write(T State::*field, T value) {
        state_.*field = std::move(value);
        changed();
    }
    void changed();
    void schedule();
    void refresh();
    void finish(PanelCore::Today today);
    void showIcon();
    // A job for the main loop that is dropped once the model is gone.
    std::function<void()> guarded(std::function<void()> job);

    PanelCore& core_;
    Executor& main_;
    Executor& work_;
    const Clock& clock_;
    State state_;
    std::string qrKey_;  // the key of the code in `qr`
    std::vector<std::function<bool()>> observers_;
    StatusIcon* icon_ = nullptr;
    std::optional<std::pair<bool, std::string>> iconShows_;  // what the icon was told last
    bool refreshing_ = false;
    bool askingGrants_ = false;
    bool again_ = false;
    std::vector<Done> current_;  // told when the running refresh ends
    std::vector<Done> next_;     // told when the following one ends
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace Panel
