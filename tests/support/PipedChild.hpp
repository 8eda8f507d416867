#pragma once
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// A program run as a child with its standard input and output on pipes: each command one JSON
// line on its input, each answer one line on its output; or a server that says on its output
// once it is ready. When the object goes, its input is closed and the child waited for (killed
// when it has not ended within 5 s).
class PipedChild {
public:
    // `quiet`: its standard error goes nowhere (a server's chatter), else to the test's.
    explicit PipedChild(std::vector<std::string> argv, bool quiet = false);
    ~PipedChild();
    PipedChild(const PipedChild&) = delete;
    PipedChild& operator=(const PipedChild&) = delete;

    pid_t pid() const { return pid_; }
    // Writes one line (a line end is added); false when the child has gone.
    bool send(const std::string& line);
    // The next line the child writes, without its line end; nothing when it says nothing
    // within `timeout` or has gone.
    std::optional<std::string> line(std::chrono::milliseconds timeout);
    // Sends `command` and reads its answer; {"error": ...} when there is none or it is not JSON.
    nlohmann::json ask(const nlohmann::json& command, std::chrono::milliseconds timeout = std::chrono::seconds(60));

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string pending_;
};
