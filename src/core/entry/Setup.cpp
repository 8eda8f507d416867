#include "core/entry/Setup.hpp"

#include "core/entry/EntryContext.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Paths.hpp"
#include "platform/ProcessRunner.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sstream>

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

}  // namespace

namespace Setup {

std::string unitFile(const Paths& paths) { return paths.userUnitDir() + "/" + unitName; }

std::string commandPath(const Paths& paths) { return paths.binDir() + "/vazezi-ruvuru"; }

std::optional<std::string> unitText(const std::string& executable, const std::string& logFile) {
    if (!writable(executable) || !writable(logFile)) return std::nullopt;
    std::ostringstream unit;
    unit << "[Unit]\n"
         << "Description=Vazezi Ruvuru\n"
         << "\n"
         << "[Service]\n"
         << "ExecStart=\"" << escapeSpecifiers(executable) << "\"\n"
         // How the process knows the service started it, and not the user.
         << "Environment=XPC_SERVICE_NAME=" << label << "\n"
         // Started again after a failure exit, no sooner than 5 s later; left stopped after exit 0.
         << "Restart=on-failure\n"
         << "RestartSec=5\n"
         << "StandardError=append:" << escapeSpecifiers(logFile) << "\n"
         << "\n"
         << "[Install]\n"
         << "WantedBy=default.target\n";
    return unit.str();
}

bool launchd(const EntryContext& context) {
    auto unit = unitText(context.executable, context.paths.logFile());
    if (!unit) return false;
    std::error_code ignored;
    fs::create_directories(context.paths.userUnitDir(), ignored);
    (void)Paths::ensureDirectory(fs::path(context.paths.logFile()).parent_path().string(), 0700);
    if (!writeFileAtomically(unitFile(context.paths), *unit, 0644)) return false;
    // A restart is the bootout and bootstrap of one step: the resident copy restarts from the
    // unit just written.
    if (!systemctl(context, {"daemon-reload"})) return false;
    (void)importDisplay(context);
    return systemctl(context, {"enable", unitName}) && restart(context);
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
    return systemctl(context, {"restart", unitName});
}

void terminalCommand(const EntryContext& context) {
    const std::string link = commandPath(context.paths);
    struct stat info {};
    if (::lstat(link.c_str(), &info) == 0 ? !S_ISLNK(info.st_mode) : errno != ENOENT) return;
    std::error_code ignored;
    fs::create_directories(context.paths.binDir(), ignored);
    // A fresh link beside it, renamed over: the command is never missing in between.
    const std::string fresh = link + ".new-" + std::to_string(::getpid());
    ::unlink(fresh.c_str());
    if (::symlink(context.executable.c_str(), fresh.c_str()) != 0) return;
    if (::rename(fresh.c_str(), link.c_str()) != 0) ::unlink(fresh.c_str());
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
