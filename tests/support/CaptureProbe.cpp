#include "CaptureProbe.hpp"

#include "WaitUntil.hpp"
#include "FileText.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <sstream>

CaptureProbe::~CaptureProbe() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

std::map<std::string, std::pair<int, int>> CaptureProbe::show() {
    const std::string spots = home_.file("spots");
    pid_ = session_.spawn({"/usr/bin/python3", REVEDOZOVEZ_PROBE, spots}, home_.path());
    std::map<std::string, std::pair<int, int>> found;
    if (!waitUntil([&] { return fileText(spots).has_value(); })) return found;
    std::istringstream lines(*fileText(spots));
    std::string name;
    int x = 0, y = 0;
    while (lines >> name >> x >> y) found[name] = {x, y};
    return found;
}

void CaptureProbe::claude(const std::vector<std::string>& arguments) const {
    const std::string script = home_.write("bin/claude", "#!/bin/sh\nxdotool \"$@\"\n");
    ::chmod(script.c_str(), 0755);
    std::vector<std::string> command{script};
    command.insert(command.end(), arguments.begin(), arguments.end());
    if (const pid_t pid = session_.spawn(command, home_.path()); pid > 0) ::waitpid(pid, nullptr, 0);
}
