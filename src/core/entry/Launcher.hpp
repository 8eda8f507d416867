#pragma once
#include "core/control/Control.hpp"

#include <optional>
#include <string>

class Paths;
struct EntryContext;

// The self-installer: a bundle opened by the user copies itself to the install location and
// hands over to the service.
namespace Launcher {

// The install location, "~/.local/opt/Vazezi Ruvuru.app".
std::string home(const Paths& paths);
// The ".app" tree that holds `executable` at "Contents/MacOS/", else the executable's folder.
std::string bundle(const std::string& executable);
// True when the executable lies in a bundle and the service did not start it.
bool openedByUser(const EntryContext& context);
// Puts the running bundle at home() and has the installed copy set up its service.
[[nodiscard]] bool install(const EntryContext& context);
// Installs, then waits for the resident copy to show itself; returns the exit status.
int run(const EntryContext& context);
// A start while a resident copy runs: asks it to show itself (the panel, or the first-run
// window while the first run is not done) and gives this start's exit status; nothing when no
// copy takes the call.
std::optional<int> reopen(const EntryContext& context);
// Hands over to the resident copy, given its answer to a first "show": asks again until it
// answers, 40 times in all, 0.25 s apart; 0 at the first answer, 1 (and a line) when none came.
// A copy without windows is given this session's display once (from a graphical session);
// else this start says, after `running`, that there is no display.
int handOver(const EntryContext& context, const std::string& running, Control::Asked asked);

}  // namespace Launcher
