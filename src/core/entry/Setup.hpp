#pragma once
#include <optional>
#include <string>

class Paths;
struct EntryContext;

// The per-user service (a systemd user unit standing for the launch agent) and the terminal
// command.
namespace Setup {

inline constexpr const char* label = "com.revedozovez.companion";
inline constexpr const char* unitName = "com.revedozovez.companion.service";

// Where the unit file lives.
std::string unitFile(const Paths& paths);
// The terminal command's symbolic link.
std::string commandPath(const Paths& paths);
// The unit that runs `executable` with its standard error appended to `logFile`; nothing when a
// path cannot stand in a unit (a control character, a quote or a backslash).
std::optional<std::string> unitText(const std::string& executable, const std::string& logFile);

// Writes the unit atomically and (re)loads it: the resident process restarts from the running
// executable. True when systemd took it and started it.
[[nodiscard]] bool launchd(const EntryContext& context);
// The service may start before the desktop has exported its display and would stay without
// one all session: from a graphical session (DISPLAY or WAYLAND_DISPLAY set), hand DISPLAY,
// WAYLAND_DISPLAY and XAUTHORITY, those that are set, to the user manager. False when this is
// no graphical session or systemd refused.
bool importDisplay(const EntryContext& context);
// Restarts the service, so that it starts with what the user manager now holds.
[[nodiscard]] bool restart(const EntryContext& context);
// Makes or refreshes the terminal command's link to the running executable; never replaces an
// item that is not a symbolic link. Failures are silent.
void terminalCommand(const EntryContext& context);

// The first executable `name` in the ':'-separated `searchPath`; nothing when there is none.
std::optional<std::string> findProgram(const std::string& name, const std::string& searchPath);

}  // namespace Setup
