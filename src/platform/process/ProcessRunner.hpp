#pragma once
#include <map>
#include <string>
#include <vector>

// Runs system programs as children, by absolute path with an argument vector (never a shell).
class ProcessRunner {
public:
    struct Result {
        bool ok = false;   // the child ran and exited with status 0
        std::string out;   // the captured output, lossy UTF-8
    };
    virtual ~ProcessRunner() = default;
    // Output goes wherever ours goes; true exactly on exit status 0.
    virtual bool sh(const std::string& path, const std::vector<std::string>& arguments) = 0;
    // Captures the child's standard output and error, interleaved; `environment` is added for
    // this child alone.
    virtual Result run(const std::string& path, const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& environment = {}) = 0;
    // Captures the child's standard output alone; its standard error goes to the null device,
    // so a warning cannot be mistaken for output.
    virtual Result output(const std::string& path, const std::vector<std::string>& arguments) = 0;
};
