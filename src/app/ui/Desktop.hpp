#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class Clock;
class Daemon;
class Defaults;
class Executor;
class Http;
class Log;
class ProcessRunner;

// The companion on a desktop session: Qt's main loop, the tray with its panel, the panel
// window and the first-run window. This header is free of Qt, for the executable's entry.
namespace Desktop {

struct Platform {
    const Clock& clock;
    Defaults& defaults;
    Log& log;
    ProcessRunner& runner;
    Executor& programs;
    Http& http;
    std::string profile;  // the store's profile suffix
    std::string version;
    std::optional<std::string> updater;  // the installed tree's "ensure-daemon"
    std::string supportDir;
    bool openedByUser = false;  // not started by the service
};

// The exit status when the display went away: a failure, so that the service starts the
// process again, which then runs without the tray and windows unless a display answers.
inline constexpr int displayGoneStatus = 75;  // EX_TEMPFAIL

// True when a display answers: the X server named by DISPLAY accepts a connection, or the
// Wayland compositor's socket does. Asked before Qt starts, which would abort without one.
bool displayAnswers(const std::map<std::string, std::string>& environment);

// Runs the process on Qt's loop: `makeDaemon` on the loop (given what ends the loop), then the
// tray and, while the first run was never finished, the first-run window. Ends the process
// with the loop's status once it is quit.
[[noreturn]] void run(int argc, char** argv, Platform platform,
        const std::function<std::unique_ptr<Daemon>(Executor& main, std::function<void()> quit)>& makeDaemon);

}  // namespace Desktop
