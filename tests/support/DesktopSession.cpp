#include "DesktopSession.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Runs a program whose standard output goes to `out` (a pipe's write end); gives its pid.
pid_t start(const std::vector<std::string>& arguments, int out, char** envp) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? 0 : pid;
}

// The first line a child writes to the pipe, within 30 seconds (a loaded machine is slow).
std::string firstLine(int in) {
    std::string line;
    pollfd fd{in, POLLIN, 0};
    char c = 0;
    while (::poll(&fd, 1, 30'000) > 0 && ::read(in, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

}  // namespace

DesktopSession::DesktopSession(const std::vector<std::string>& xvfbArguments) : xvfb_("1920x1200x24", xvfbArguments) {
    if (!xvfb_.display()) {
        missing_ = "Xvfb (package xvfb)";
        return;
    }
    display_ = *xvfb_.display();

    int busPipe[2];
    if (::pipe2(busPipe, O_CLOEXEC) != 0) {
        missing_ = "a pipe";
        return;
    }
    ::chmod(busHome_.path().c_str(), 0700);
    std::vector<std::string> entries{"HOME=" + busHome_.path(), "XDG_CONFIG_HOME=" + busHome_.file(".config"),
                                     "XDG_CACHE_HOME=" + busHome_.file(".cache"), "XDG_RUNTIME_DIR=" + busHome_.path(),
                                     "DISPLAY=" + display_, "PATH=/usr/local/bin:/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const pid_t daemon =
        start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, busPipe[1], envp.data());
    ::close(busPipe[1]);
    bus_ = daemon ? firstLine(busPipe[0]) : "";
    ::close(busPipe[0]);
    if (daemon) children_.push_back(daemon);
    if (bus_.empty()) missing_ = "dbus-daemon (package dbus)";
}

DesktopSession::~DesktopSession() {
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        ::kill(*it, SIGTERM);
        ::waitpid(*it, nullptr, 0);
    }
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
    return start(arguments, -1, envp.data());
}
