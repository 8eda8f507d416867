#pragma once
#include <functional>
#include <optional>
#include <string>

// Calls to the desktop's accessibility launcher (org.a11y.Bus on the session bus) that never
// wait: each is sent from the calling thread and answered on that thread's default GLib
// context, which must be one a loop runs (capture's queue), within its time.
namespace A11yLauncher {

struct Outcome {
    bool answered = false;
    std::optional<bool> flag;  // a property read as a Boolean
    std::string address;       // GetAddress's answer
    std::string error;         // why it did not answer, as the bus says it
    bool timedOut = false;     // it owns its name and did not answer in time
    bool absent = false;       // nothing owns its name, or there is no session bus
};
using Done = std::function<void(const Outcome&)>;

// org.a11y.Status.IsEnabled: whether the desktop's accessibility is on. Starts no launcher.
void askEnabled(int timeoutMs, Done done);
// Switches it on; a launcher not yet running is started.
void switchOn(int timeoutMs, Done done);
// Where the accessibility bus is. Starts no launcher.
void askAddress(int timeoutMs, Done done);

}  // namespace A11yLauncher
