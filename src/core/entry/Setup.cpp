#include "core/entry/Setup.hpp"

#include "core/entry/EntryContext.hpp"
#include "core/entry/Launcher.hpp"
#include "platform/files/AtomicFile.hpp"
#include "platform/files/Paths.hpp"
#include "platform/process/ProcessRunner.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sstream>
#include <utility>

namespace fs = std::filesystem;

namespace {

// A path that a unit file can hold as it is: absolute, one line, no characters that systemd
// refuses in a command's path (quotes, backslashes) and no white space at its end.
bool writable(const std::string& path) {
    auto refused = [](char c) { return (unsigned char)c < 0x20 || c == 0x7f || c == '"' || c == '\'' || c == '\\'; };
    return path.starts_with("/") && !path.ends_with(" ") && std::none_of(path.begin(), path.end(), refused);
}

// systemd expands "%" specifiers in every value.
std::string escapeSpecifiers(const std::string& text) {
    std::string escaped;
    for (char c : text) escaped += c == '%' ? std::string("%%") : std::string(1, c);
    return escaped;
}

bool systemctl(const EntryContext& context, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "--user");
    return context.runner.sh(context.systemctl, arguments);
}

// Runs `systemctl --user` with `arguments`; what failed, or nothing.
std::optional<std::string> systemctlStep(const EntryContext& context, const std::vector<std::string>& arguments) {
    if (systemctl(context, arguments)) return std::nullopt;
    std::string command = "systemctl --user";
    for (const auto& argument : arguments) command += " " + argument;
    return "Setup failed: `" + command + "` did not succeed.";
}

void say(const EntryContext& context, const std::string& text) { context.out << text << '\n' << std::flush; }

std::string unitName() { return std::string(Setup::label) + ".service"; }

}  // namespace

namespace Setup {

std::string unitFile(const Paths& paths) { return paths.userUnitDir() + "/" + unitName(); }

std::string commandPath(const Paths& paths) { return paths.binDir() + "/vazezi-ruvuru"; }

std::optional<std::string> unitText(const std::string& executable) {
    if (!writable(executable)) return std::nullopt;
    std::ostringstream unit;
    unit << "[Unit]\n"
         << "Description=Vazezi Ruvuru\n"
         << "\n"
         << "[Service]\n"
         << "ExecStart=\"" << escapeSpecifiers(executable) << "\"\n"
         // How the process knows the service started it, and not the user.
         << "Environment=" << serviceMarker << "=1\n"
         // Started again after a failure exit, no sooner than 5 s later; left stopped after exit 0.
         << "Restart=on-failure\n"
         << "RestartSec=5\n"
         << "\n"
         << "[Install]\n"
         << "WantedBy=default.target\n";
    return unit.str();
}

Installed install(const EntryContext& context) {
    if (auto failed = Launcher::install(context)) return {.failed = std::move(failed)};
    Installed installed{.unlinked = terminalCommand(context)};
    if (!serviceManager(context)) installed.serviceManager = false;
    else installed.failed = launchd(context);
    return installed;
}

int run(const EntryContext& context) {
    const Installed installed = install(context);
    if (installed.unlinked) say(context, *installed.unlinked);
    if (installed.failed) say(context, *installed.failed);
    if (!installed.serviceManager)
        say(context, "There is no systemd user manager here, so Vazezi Ruvuru can't run as a service: start it from "
                     "the application menu or with " + Launcher::installedExecutable(context.paths) +
                     ", and it runs until you quit it.");
    return installed.failed || !installed.serviceManager ? 1 : 0;
}

bool serviceManager(const EntryContext& context) {
    const std::string state = context.runner.output(context.systemctl, {"--user", "is-system-running"}).out;
    const std::string word = state.substr(0, state.find_first_of(" \n"));
    // "offline" and "unknown" (or nothing at all) mean no manager answered.
    for (const char* running : {"initializing", "starting", "running", "degraded", "maintenance", "stopping"})
        if (word == running) return true;
    return false;
}

std::optional<std::string> launchd(const EntryContext& context) {
    const std::string executable = Launcher::installedExecutable(context.paths);
    auto unit = unitText(executable);
    if (!unit)
        return "Setup failed: the path " + executable +
               " cannot stand in a service unit (it holds a quote, a backslash or a control character).";
    std::error_code ignored;
    fs::create_directories(context.paths.userUnitDir(), ignored);
    if (!writeFileAtomically(unitFile(context.paths), *unit, 0644))
        return "Setup failed: could not write " + unitFile(context.paths) + ".";
    if (auto failed = systemctlStep(context, {"daemon-reload"})) return failed;
    (void)importDisplay(context);
    // A restart is the bootout and bootstrap of one step: the resident copy restarts from the
    // unit just written.
    if (auto failed = systemctlStep(context, {"enable", unitName()})) return failed;
    return systemctlStep(context, {"restart", unitName()});
}

bool importDisplay(const EntryContext& context) {
    std::vector<std::string> arguments{"import-environment"};
    bool graphical = false;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"}) {
        const auto found = context.environment.find(name);
        if (found == context.environment.end() || found->second.empty()) continue;
        arguments.emplace_back(name);
        graphical = graphical || std::string_view(name) != "XAUTHORITY";
    }
    return graphical && systemctl(context, arguments);
}

bool restart(const EntryContext& context) {
    return systemctl(context, {"restart", unitName()});
}

std::optional<std::string> terminalCommand(const EntryContext& context) {
    const std::string link = commandPath(context.paths);
    struct stat info {};
    if (::lstat(link.c_str(), &info) == 0 ? !S_ISLNK(info.st_mode) : errno != ENOENT)
        return "The terminal command was not linked: " + link + " is not a link, so it was left as it is.";
    std::error_code ignored;
    fs::create_directories(context.paths.binDir(), ignored);
    // A fresh link beside it, renamed over: the command is never missing in between.
    const std::string fresh = link + ".new-" + std::to_string(::getpid());
    ::unlink(fresh.c_str());
    if (::symlink(Launcher::installedExecutable(context.paths).c_str(), fresh.c_str()) == 0 &&
        ::rename(fresh.c_str(), link.c_str()) == 0)
        return std::nullopt;
    ::unlink(fresh.c_str());
    return "The terminal command could not be linked at " + link + ".";
}

std::string startCommand(const EntryContext& context) {
    std::error_code ignored;
    if (fs::exists(unitFile(context.paths), ignored) && serviceManager(context))
        return std::string("systemctl --user start ") + label;
    const auto searchPath = context.environment.find("PATH");
    if (searchPath != context.environment.end() && findProgram("vazezi-ruvuru", searchPath->second))
        return "vazezi-ruvuru";
    return context.executable;
}

std::optional<std::string> findProgram(const std::string& name, const std::string& searchPath) {
    std::istringstream folders(searchPath);
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (!folder.starts_with("/")) continue;
        const std::string candidate = folder + "/" + name;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

}  // namespace Setup
