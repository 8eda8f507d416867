#include "CaptureProbe.hpp"

#include "FileText.hpp"
#include "kit/json/JSON.hpp"
#include "WaitUntil.hpp"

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
    if (!waitUntil([&] { return fileText(spots).has_value(); }, loadedWait)) return found;
    std::istringstream lines(*fileText(spots));
    std::string name;
    int x = 0, y = 0;
    while (lines >> name >> x >> y) found[name] = {x, y};
    return found;
}

namespace {

// A script named "claude" that runs xdotool with its arguments, as an agent runs its tool.
std::string claudeScript(const TempDir& home) {
    const std::string script = home.write("bin/claude", "#!/bin/sh\nxdotool \"$@\"\n");
    ::chmod(script.c_str(), 0755);
    return script;
}

}  // namespace

void CaptureProbe::claude(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command{claudeScript(home_)};
    command.insert(command.end(), arguments.begin(), arguments.end());
    (void)session_.run(command, home_.path());
}

bool CaptureProbe::claudeUntil(const std::vector<std::string>& arguments, const std::function<bool()>& done,
                               std::chrono::milliseconds timeout) const {
    PipedChild claude = session_.heldXdotool(home_.path(), claudeScript(home_));
    std::string line;
    for (const std::string& argument : arguments) line += (line.empty() ? "" : " ") + argument;
    return claude.send(line) && waitUntil(done, timeout);
}

int typedChars(const std::vector<Event>& events) {
    int chars = 0;
    for (const Event& event : events)
        if (event.type == "type") chars += int(numberAt(event.detail, "chars").value_or(0));
    return chars;
}
