#pragma once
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

}  // namespace Launcher
