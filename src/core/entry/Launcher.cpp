#include "core/entry/Launcher.hpp"

#include "core/entry/EntryContext.hpp"
#include "core/entry/Setup.hpp"
#include "platform/files/AtomicFile.hpp"
#include "platform/files/Paths.hpp"
#include "platform/xdg/DesktopEntry.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using nlohmann::json;

constexpr int showTries = 40;
constexpr double showPause = 0.25;
// The kernel keeps this much of a program's name as its command name.
constexpr std::size_t commandNameLength = 15;

bool runsThisProgram(const EntryContext& context, const std::string& commandName) {
    return commandName == fs::path(context.executable).filename().string().substr(0, commandNameLength);
}

// Where earlier versions installed themselves, as bundles named like the Mac application.
std::vector<std::string> olderHomes(const Paths& paths) {
    return {paths.installRoot() + "/Vazezi Ruvuru.app", paths.installRoot() + "/RevedOzovez.app"};
}

bool samePath(const std::string& a, const std::string& b) {
    std::error_code ignored;
    return fs::weakly_canonical(a, ignored) == fs::weakly_canonical(b, ignored);
}

// Copies the running executable into the installed tree, with the updater beside it when it
// has one (and without the earlier one's when it has none).
std::optional<std::string> installCopy(const EntryContext& context) {
    const std::string target = Launcher::installedExecutable(context.paths);
    if (samePath(context.executable, target)) return std::nullopt;
    const fs::path folder = fs::path(target).parent_path();
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    if (!copyFileAtomically(context.executable, target, 0755))
        return "Could not copy " + context.executable + " to " + target + ".";
    const auto updater = Launcher::updaterIn(fs::path(context.executable).parent_path().string());
    const std::string installedUpdater = (folder / "ensure-daemon").string();
    if (!updater) fs::remove(installedUpdater, ignored);
    else if (!copyFileAtomically(*updater, installedUpdater, 0755))
        return "Could not copy " + *updater + " to " + installedUpdater + ".";
    return std::nullopt;
}

std::optional<std::string> entryText(const std::string& executable) {
    const auto exec = DesktopEntry::execArgument(executable);
    if (!exec) return std::nullopt;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Vazezi Ruvuru\n"
           "Comment=Follow your coding agents from your phone\n"
           "Exec=" + *exec + "\n"
           "Icon=" + Setup::label + "\n"
           "Terminal=false\n"
           "Categories=Development;\n"
           // The window that shows up may belong to the copy already running, not to this start.
           "StartupNotify=false\n"
           "StartupWMClass=" + std::string(Launcher::windowClass) + "\n";
}

}  // namespace

namespace Launcher {

std::string home(const Paths& paths) { return paths.installRoot() + "/vazezi-ruvuru"; }

std::string installedExecutable(const Paths& paths) { return home(paths) + "/bin/vazezi-ruvuru"; }

std::optional<std::string> updaterIn(const std::string& folder) {
    const std::string path = folder + "/ensure-daemon";
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || ::access(path.c_str(), X_OK) != 0)
        return std::nullopt;
    return path;
}

std::string desktopEntry(const Paths& paths) { return paths.applicationsDir() + "/" + Setup::label + ".desktop"; }

bool openedByUser(const EntryContext& context) {
    const auto marker = context.environment.find(Setup::serviceMarker);
    return marker == context.environment.end() || marker->second != "1";
}

std::optional<std::string> install(const EntryContext& context) {
    const Paths& paths = context.paths;
    if (auto failed = installCopy(context)) return failed;
    std::error_code ignored;
    for (const std::string& older : olderHomes(paths)) fs::remove_all(older, ignored);
    const std::string executable = installedExecutable(paths);
    const auto entry = entryText(executable);
    if (!entry) return "The path " + executable + " cannot stand in a desktop entry (it holds a control character).";
    const std::pair<std::string, std::string> files[] = {
        {desktopEntry(paths), *entry},
        {paths.hicolorDir() + "/scalable/apps/" + Setup::label + ".svg", context.appIcon},
        {paths.hicolorDir() + "/symbolic/apps/" + Setup::label + "-symbolic.svg", context.symbolicIcon},
    };
    for (const auto& [path, bytes] : files) {
        fs::create_directories(fs::path(path).parent_path(), ignored);
        if (!writeFileAtomically(path, bytes, 0644)) return "Could not write " + path + ".";
    }
    return std::nullopt;
}

std::optional<int> run(const EntryContext& context) {
    const Setup::Installed installed = Setup::install(context);
    if (installed.failed) {
        context.alert("Vazezi Ruvuru couldn't start",
                      "It could not install itself in " + home(context.paths) + ". " + *installed.failed);
        return 1;
    }
    if (!installed.serviceManager) return std::nullopt;
    return handOver(context, "Vazezi Ruvuru is running", context.ask("show", json::object()));
}

int handOver(const EntryContext& context, const std::string& running, Control::Asked asked) {
    bool restarted = false;
    for (int tries = 1;; ++tries) {
        if (const auto& answer = asked.answer) {
            if (!answer->isError) return 0;
            // A resident copy without a display: once, give it this session's display.
            if (restarted || !Setup::importDisplay(context)) {
                context.out << running << "; there is no display to show its window on.\n" << std::flush;
                return 0;
            }
            restarted = true;
            (void)Setup::restart(context);
        }
        // It let the call wait its whole time: asking again would only wait as long again.
        if (asked.timedOut) break;
        context.sleep(showPause);
        if (tries == showTries) break;
        asked = context.ask("show", json::object());
    }
    context.out << unanswered(context, residentPlace(context)) << "\n" << std::flush;
    return 1;
}

std::string residentLock(const Paths& paths) { return paths.supportDir() + "/resident.lock"; }

std::optional<LockState> runningCopy(const EntryContext& context, const LockState& lock) {
    const auto aCopy = [&context](const LockState& state) {
        return state.kind == LockState::Kind::held && runsThisProgram(context, state.holderName);
    };
    if (aCopy(lock)) return lock;
    // Whatever else listens there is no copy of ours. A copy whose "mcp.sock" is gone (removed
    // while it runs) still listens on "hook.sock", and binds the other again at its next check.
    for (const std::string& socket : {Control::mcpPath(context.paths), Control::hookPath(context.paths)}) {
        LockState listening = context.socketPeer(socket);
        if (aCopy(listening)) return listening;
    }
    return std::nullopt;
}

LockState residentPlace(const EntryContext& context) {
    const LockState lock = context.residentPlace();
    return runningCopy(context, lock).value_or(lock);
}

bool heldByACopy(const EntryContext& context, const LockState& place) {
    return place.holderName.empty() || runsThisProgram(context, place.holderName);
}

std::string unanswered(const EntryContext& context, const LockState& place) {
    std::string found;
    switch (place.kind) {
    case LockState::Kind::free:
        found = "no process holds " + residentLock(context.paths) + ", so it is not running";
        break;
    case LockState::Kind::held:
        found = holderText(place) + " holds " + residentLock(context.paths);
        break;
    case LockState::Kind::unusable:
        found = place.problem;
        break;
    }
    return "Vazezi Ruvuru did not answer: " + found + "; see " + context.paths.logFile();
}

}  // namespace Launcher
