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

// xdotool with these arguments, through the "claude" script.
std::vector<std::string> asClaude(const TempDir& home, const std::vector<std::string>& arguments) {
    const std::string script = home.write("bin/claude", "#!/bin/sh\nxdotool \"$@\"\n");
    ::chmod(script.c_str(), 0755);
    std::vector<std::string> command{script};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

}  // namespace

void CaptureProbe::claude(const std::vector<std::string>& arguments) const {
    (void)session_.run(asClaude(home_, arguments), home_.path());
}

bool CaptureProbe::claudeUntil(const std::vector<std::string>& arguments, const std::function<bool()>& done,
                               std::chrono::milliseconds timeout) const {
    // xdotool runs this after its input and waits for it: until the file is there (or for two
    // minutes at most, should the test be gone).
    const std::string released = "released-" + std::to_string(++held_), release = home_.file(released);
    std::vector<std::string> command = arguments;
    command.insert(command.end(), {"exec", "--sync", "/bin/sh", "-c",
                                   "n=0; while [ ! -e \"$1\" ] && [ $n -lt 2400 ]; do sleep 0.05; n=$((n+1)); done",
                                   "hold", release});
    const pid_t pid = session_.spawn(asClaude(home_, command), home_.path());
    const bool held = pid > 0 && waitUntil(done, timeout);
    home_.write(released, "");
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    return held;
}

int typedChars(const std::vector<Event>& events) {
    int chars = 0;
    for (const Event& event : events)
        if (event.type == "type") chars += int(numberAt(event.detail, "chars").value_or(0));
    return chars;
}
