#pragma once
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

// Where this user's files live, from HOME and the XDG variables. Everything hangs off one
// value so that a test (or an end-to-end run) can point the whole program at a temporary HOME.
class Paths {
public:
    using Environment = std::map<std::string, std::string>;

    // HOME and XDG_* taken from `environment`; an unset or relative XDG variable falls back
    // to its default under HOME.
    static Paths fromEnvironment(const Environment& environment);
    // The same, from this process's environment.
    static Paths current();

    const std::string& home() const { return home_; }
    // The program's support folder ("$XDG_DATA_HOME/RevedOzovez"); every call makes sure it
    // exists with mode 0700. Never fails visibly: the caller's own file operation will.
    std::string supportDir() const;
    // "$XDG_CONFIG_HOME/RevedOzovez/defaults.json".
    std::string defaultsFile() const;
    // "$XDG_CONFIG_HOME/Claude".
    std::string claudeDesktopDir() const;
    // "$XDG_STATE_HOME/RevedOzovez/RevedOzovez.log".
    std::string logFile() const;
    // "$XDG_CONFIG_HOME/systemd/user".
    std::string userUnitDir() const;
    // "~/.local/opt" (the installed tree) and "~/.local/bin" (the terminal command).
    std::string installRoot() const;
    std::string binDir() const;
    // "$XDG_DATA_HOME/applications" (desktop entries) and "$XDG_DATA_HOME/icons/hicolor" (the
    // user's icons of the default theme).
    std::string applicationsDir() const;
    std::string hicolorDir() const;
    // Where installed data such as desktop entries is looked up, most important first:
    // "$XDG_DATA_HOME", then the absolute entries of "$XDG_DATA_DIRS" (default
    // "/usr/local/share:/usr/share").
    std::vector<std::string> dataDirs() const;
    // "$XDG_RUNTIME_DIR" when set and absolute.
    const std::optional<std::string>& runtimeDir() const { return runtimeDir_; }

    // Makes `path` a folder with exactly `mode` (tightening a looser existing one); missing
    // parents are made 0700. True when it is such a folder afterwards.
    [[nodiscard]] static bool ensureDirectory(const std::string& path, mode_t mode);

private:
    std::string home_;
    std::string dataHome_;
    std::vector<std::string> systemDataDirs_;
    std::string configHome_;
    std::string stateHome_;
    std::optional<std::string> runtimeDir_;
};
