#pragma once
#include "DesktopSession.hpp"
#include "TempDir.hpp"
#include "WaitUntil.hpp"
#include "kit/store/Event.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// The GTK window of tests/desktop/probe.py on a test's desktop, and xdotool driven as an agent
// drives it: through a script named "claude". The window ends with the object.
class CaptureProbe {
public:
    CaptureProbe(const DesktopSession& session, const TempDir& home) : session_(session), home_(home) {}
    ~CaptureProbe();
    CaptureProbe(const CaptureProbe&) = delete;
    CaptureProbe& operator=(const CaptureProbe&) = delete;

    // Shows the window; the screen centres of its controls ("save", "name", "password"), none
    // when it did not show within 90 s.
    std::map<std::string, std::pair<int, int>> show();
    pid_t pid() const { return pid_; }
    // Runs xdotool with these arguments through the "claude" script and waits for it. xdotool's
    // "type" takes every argument after it as text: keys pressed with "key" can be followed by
    // "sleep", which keeps xdotool there to be named.
    void claude(const std::vector<std::string>& arguments) const;
    // The same, with xdotool kept there after its input until `done` holds (within `timeout`),
    // so that capture can name it however long it takes; whether it held.
    bool claudeUntil(const std::vector<std::string>& arguments, const std::function<bool()>& done,
                     std::chrono::milliseconds timeout = loadedWait) const;

private:
    const DesktopSession& session_;
    const TempDir& home_;
    pid_t pid_ = 0;
};

// The keys typed over every typing event: a loaded machine may part one typing into more than one.
int typedChars(const std::vector<Event>& events);
