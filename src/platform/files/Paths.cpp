#include "platform/files/Paths.hpp"

#include <cerrno>
#include <string_view>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr const char* programFolder = "/RevedOzovez";

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::optional<std::string> absoluteVariable(const Paths::Environment& environment,
                                            const std::string& name) {
    const auto found = environment.find(name);
    if (found == environment.end() || found->second.empty() || found->second.front() != '/')
        return std::nullopt;
    return withoutTrailingSlash(found->second);
}

std::string homeOfUser() {
    struct passwd entry {};
    struct passwd* result = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &result) == 0 && result)
        return result->pw_dir;
    return "/";
}

std::string underHome(const std::string& home, const char* relative) {
    return (home == "/" ? std::string() : home) + relative;
}

std::vector<std::string> absoluteEntries(std::string_view list) {
    std::vector<std::string> entries;
    while (!list.empty()) {
        const auto colon = list.find(':');
        const std::string_view entry = list.substr(0, colon);
        if (entry.starts_with('/')) entries.push_back(withoutTrailingSlash(std::string(entry)));
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
    return entries;
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

Paths Paths::fromEnvironment(const Environment& environment) {
    Paths paths;
    const auto home = environment.find("HOME");
    paths.home_ = withoutTrailingSlash(home == environment.end() ? std::string() : home->second);
    paths.dataHome_ = absoluteVariable(environment, "XDG_DATA_HOME").value_or(underHome(paths.home_, "/.local/share"));
    paths.configHome_ = absoluteVariable(environment, "XDG_CONFIG_HOME").value_or(underHome(paths.home_, "/.config"));
    paths.stateHome_ = absoluteVariable(environment, "XDG_STATE_HOME").value_or(underHome(paths.home_, "/.local/state"));
    paths.runtimeDir_ = absoluteVariable(environment, "XDG_RUNTIME_DIR");
    const auto dataDirs = environment.find("XDG_DATA_DIRS");
    const bool dataDirsSet = dataDirs != environment.end() && !dataDirs->second.empty();
    paths.systemDataDirs_ = absoluteEntries(dataDirsSet ? dataDirs->second : "/usr/local/share:/usr/share");
    return paths;
}

Paths Paths::current() {
    Environment environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos) environment.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    if (environment["HOME"].empty()) environment["HOME"] = homeOfUser();
    return fromEnvironment(environment);
}

std::string Paths::supportDir() const {
    const std::string folder = dataHome_ + programFolder;
    (void)ensureDirectory(folder, 0700);
    return folder;
}

std::vector<std::string> Paths::dataDirs() const {
    std::vector<std::string> dirs{dataHome_};
    dirs.insert(dirs.end(), systemDataDirs_.begin(), systemDataDirs_.end());
    return dirs;
}

std::string Paths::defaultsFile() const { return configHome_ + programFolder + "/defaults.json"; }

std::string Paths::claudeDesktopDir() const { return configHome_ + "/Claude"; }

std::string Paths::logFile() const { return stateHome_ + programFolder + "/RevedOzovez.log"; }

std::string Paths::userUnitDir() const { return configHome_ + "/systemd/user"; }

std::string Paths::installRoot() const { return underHome(home_, "/.local/opt"); }

std::string Paths::binDir() const { return underHome(home_, "/.local/bin"); }

std::string Paths::applicationsDir() const { return dataHome_ + "/applications"; }

std::string Paths::hicolorDir() const { return dataHome_ + "/icons/hicolor"; }

bool Paths::ensureDirectory(const std::string& path, mode_t mode) {
    const std::string folder = withoutTrailingSlash(path);
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        const std::string parent = folder.substr(0, slash);
        if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) return false;
    if (!isDirectory(folder)) return false;
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0 && (info.st_mode & 07777) == mode) return true;
    return ::chmod(folder.c_str(), mode) == 0;
}
