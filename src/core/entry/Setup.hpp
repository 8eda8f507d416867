#pragma once
#include <optional>
#include <string>

class Paths;
struct EntryContext;

// The per-user service (a systemd user unit standing for the launch agent), the terminal
// command and `setup`, which installs both with the installed copy.
namespace Setup {

// The application id: the unit, the desktop entry, its icons and the tray item are named by it.
inline constexpr const char* label = "com.revedozovez.companion";
// The variable the unit sets, by which a process knows the service started it.
inline constexpr const char* serviceMarker = "REVEDOZOVEZ_SERVICE";

// Where the unit file lives.
std::string unitFile(const Paths& paths);
// The terminal command's symbolic link.
std::string commandPath(const Paths& paths);
// The unit that runs `executable`; nothing when its path cannot stand in a unit (a control
// character, a quote or a backslash). The process writes its log file itself, so the unit leaves
// its output to the journal.
std::optional<std::string> unitText(const std::string& executable);

// What the install steps came to. They stop at the first that fails, but for the terminal
// command: a convenience, without which the service still runs.
struct Installed {
    std::optional<std::string> failed;    // the step that stopped them, in a sentence
    std::optional<std::string> unlinked;  // why the terminal command was not linked
    bool serviceManager = true;           // false: they stopped, there is no user manager
};
// The install of `setup` and of the user's start, step by step: the copy and its desktop files,
// the terminal command, the check for a user manager, the service from the installed copy.
Installed install(const EntryContext& context);

// `setup`: installs; prints what failed; the exit status.
int run(const EntryContext& context);
// Whether this user has a systemd user manager to run the service.
bool serviceManager(const EntryContext& context);
// Writes the unit for the installed copy atomically and (re)loads it: the resident process
// restarts from it. What failed, in a sentence, or nothing when systemd took it and started it.
[[nodiscard]] std::optional<std::string> launchd(const EntryContext& context);
// The service may start before the desktop has exported its display and would stay without
// one all session: from a graphical session (DISPLAY or WAYLAND_DISPLAY set), hand DISPLAY,
// WAYLAND_DISPLAY and XAUTHORITY, those that are set, to the user manager. False when this is
// no graphical session or systemd refused.
bool importDisplay(const EntryContext& context);
// Restarts the service, so that it starts with what the user manager now holds.
[[nodiscard]] bool restart(const EntryContext& context);
// Makes or refreshes the terminal command's link to the installed copy; never replaces an item
// that is not a symbolic link. What failed, or nothing.
std::optional<std::string> terminalCommand(const EntryContext& context);

// A command that starts the companion on this machine: the service where its unit is installed
// and a user manager runs, else the terminal command when it is on the search path, else the
// running executable.
std::string startCommand(const EntryContext& context);

// The first executable `name` in the ':'-separated `searchPath`; nothing when there is none.
std::optional<std::string> findProgram(const std::string& name, const std::string& searchPath);

}  // namespace Setup
