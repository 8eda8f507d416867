#pragma once
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <utility>
#include <sys/types.h>
#include <vector>

// The real executable with exactly the given environment, as the resident process or as a
// later start; killed (SIGKILL, as a crash ends it) when this goes.
class Companion {
public:
    // `program` is the executable to run: the build's, or an installed copy of it; `as`, the
    // words that run it as another user (setpriv and its options), or none.
    explicit Companion(std::string program = REVEDOZOVEZ_EXE, std::vector<std::string> as = {})
        : program_(std::move(program)), as_(std::move(as)) {}
    ~Companion() { kill(SIGKILL); }
    Companion(const Companion&) = delete;
    Companion& operator=(const Companion&) = delete;

    // Starts it ("NAME=value" entries) as the service does, with the service's marker; true once
    // its MCP socket answers. Its standard error goes to the file `errors` when one is named.
    [[nodiscard]] bool start(const std::vector<std::string>& environment, const std::string& errors = "");
    // Starts it with `arguments` and exactly `environment`, as the user would, its standard
    // output into the file `output` (and its standard error appended to `errors`, emptied
    // first, when one is named, as a unit's "append:" sends it);
    // waits for nothing.
    [[nodiscard]] bool launch(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                              const std::string& output = "/dev/null", const std::string& errors = "");
    // Sends `signal` and waits for the process to end; its wait status (-1 when none ran).
    int kill(int signal);
    // Waits, at most `timeout`, for the process to end by itself: its exit status, or 128 plus
    // the signal that ended it; nothing while it still runs.
    std::optional<int> ended(std::chrono::milliseconds timeout);
    pid_t pid() const { return pid_; }

private:
    std::string program_;
    std::vector<std::string> as_;
    pid_t pid_ = -1;
};
