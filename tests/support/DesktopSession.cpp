#include "DesktopSession.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

DesktopSession::DesktopSession(const std::vector<std::string>& xvfbArguments, const std::string& screen)
    : xvfb_(screen, xvfbArguments) {
    if (!xvfb_.display()) {
        missing_ = "Xvfb (package xvfb)";
        return;
    }
    display_ = *xvfb_.display();
    ::chmod(busHome_.path().c_str(), 0700);
    busDaemon_ = std::make_unique<PrivateBus>(std::map<std::string, std::string>{
        {"HOME", busHome_.path()},
        {"XDG_CONFIG_HOME", busHome_.file(".config")},
        {"XDG_CACHE_HOME", busHome_.file(".cache")},
        {"XDG_RUNTIME_DIR", busHome_.path()},
        {"DISPLAY", display_},
        {"PATH", "/usr/local/bin:/usr/bin:/bin"}});
    bus_ = busDaemon_->address();
    if (bus_.empty()) missing_ = "dbus-daemon (package dbus)";
}

std::map<std::string, std::string> DesktopSession::environment(const std::string& home) const {
    return {{"DISPLAY", display_},
            {"DBUS_SESSION_BUS_ADDRESS", bus_},
            {"XDG_SESSION_TYPE", "x11"},
            {"HOME", home},
            {"PATH", "/usr/local/bin:/usr/bin:/bin"}};
}

pid_t DesktopSession::spawn(const std::vector<std::string>& arguments, const std::string& home,
                            const std::map<std::string, std::string>& extra) const {
    auto values = environment(home);
    for (const auto& [key, value] : extra) values[key] = value;
    std::vector<std::string> entries;
    for (const auto& [key, value] : values) entries.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? 0 : pid;
}

pid_t DesktopSession::run(const std::vector<std::string>& arguments, const std::string& home) const {
    const pid_t pid = spawn(arguments, home);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    return pid;
}

PipedChild DesktopSession::heldXdotool(const std::string& home, const std::string& program) const {
    std::vector<std::string> command{"/usr/bin/env", "-i"};
    for (const auto& [key, value] : environment(home)) command.push_back(key + "=" + value);
    command.insert(command.end(), {program, "-"});
    return PipedChild(command);
}
