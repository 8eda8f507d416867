#pragma once
#include "core/control/Control.hpp"
#include "platform/files/FileLock.hpp"

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>

class Clock;
class Paths;
class ProcessRunner;

// What the process entry, the installer and the service setup take from the machine. The
// executable fills it with the real layers; tests with fakes.
struct EntryContext {
    const Paths& paths;
    ProcessRunner& runner;
    const Clock& clock;
    // Where the command line prints.
    std::ostream& out;
    // The running executable's own path, resolved (never argv[0], which may be relative or a link).
    std::string executable;
    // This process's environment.
    std::map<std::string, std::string> environment;
    // The mark as the icon theme's files (SVG): the application's icon and the tray's symbolic one.
    std::string appIcon;
    std::string symbolicIcon;
    // Absolute path of the systemctl program.
    std::string systemctl;
    // Blocks the calling thread.
    std::function<void(double seconds)> sleep;
    // One tool call to the resident copy: its answer, or none and whether a copy took the call.
    std::function<Control::Asked(const std::string& tool, const nlohmann::json& arguments)> ask;
    // Tells the user something went wrong when there is no terminal to print to.
    std::function<void(const std::string& message, const std::string& informative)> alert;
    // This user's one place for a resident process, "resident.lock", as it stands now, looked
    // at without taking it: free, held by a copy that runs, or unusable.
    std::function<LockState()> residentPlace;
    // The process listening on the control socket at `path` as a place held by it (its pid and
    // command name), or free when none of this user listens there.
    std::function<LockState(const std::string& path)> socketPeer;
    // Takes that place for the life of the process: free when this process now holds it, else
    // what stood in the way.
    std::function<LockState()> claimResident;
    // The resident process: runs until it ends and returns the exit status.
    std::function<int()> application;
};
