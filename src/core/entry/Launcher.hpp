#pragma once
#include "core/control/Control.hpp"
#include "platform/files/FileLock.hpp"

#include <optional>
#include <string>

class Paths;
struct EntryContext;

// The installer and the application's start by the user: the installed copy in a folder of its
// own with a desktop entry and icons, and the hand-over to the resident copy, which shows
// itself.
namespace Launcher {

// The class its windows report (WM_CLASS), which the desktop entry names as its StartupWMClass:
// docks and task switchers then show them as the entry's.
inline constexpr const char* windowClass = "Vazezi Ruvuru";

// The installed tree, "~/.local/opt/vazezi-ruvuru", and the installed copy in it.
std::string home(const Paths& paths);
std::string installedExecutable(const Paths& paths);
// `folder` + "/ensure-daemon", the updater, when this process may run it.
std::optional<std::string> updaterIn(const std::string& folder);
// The desktop entry, "$XDG_DATA_HOME/applications/com.revedozovez.companion.desktop".
std::string desktopEntry(const Paths& paths);
// The place of the one resident process: "$XDG_DATA_HOME/RevedOzovez/resident.lock".
std::string residentLock(const Paths& paths);
// The copy of this program (by its command name) that is the resident one while `lock` stands
// at its lock: the lock's holder, else the copy listening on "mcp.sock" or "hook.sock", as one
// does while its lock is deleted, unusable or held by another program; nothing when none of
// them runs this program (a holder whose name cannot be told is not taken for one).
std::optional<LockState> runningCopy(const EntryContext& context, const LockState& lock);
// Where the resident process stands now: the running copy, else what stands at its lock.
LockState residentPlace(const EntryContext& context);
// Whether the process holding `place` runs this program (by its command name); a holder whose
// name cannot be told is taken for one.
bool heldByACopy(const EntryContext& context, const LockState& place);
// Why no copy answered, as the command line says it: which process holds the resident place
// (or that none does, or what is wrong with it), and where the log is.
std::string unanswered(const EntryContext& context, const LockState& place);
// True when the service did not start this process: its marker is not set to "1".
bool openedByUser(const EntryContext& context);
// Puts the running executable (and the "ensure-daemon" beside it, if any) at
// installedExecutable() unless it runs from there, writes the desktop entry and the icons, and
// removes the earlier bundle-style locations. What failed, in a sentence, or nothing.
[[nodiscard]] std::optional<std::string> install(const EntryContext& context);
// Opened by the user while no copy answers: installs, starts the service from the installed
// copy and waits for it to show itself; the exit status. Nothing when there is no user service
// manager: this process is then the resident one.
std::optional<int> run(const EntryContext& context);
// Hands over to the resident copy, given its answer to a first "show": asks again until it
// answers, 40 times in all, 0.25 s apart; 0 at the first answer, 1 (and the `unanswered`
// line) when none came.
// A copy without windows is given this session's display once (from a graphical session);
// else this start says, after `running`, that there is no display.
int handOver(const EntryContext& context, const std::string& running, Control::Asked asked);

}  // namespace Launcher
