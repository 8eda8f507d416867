#pragma once
#include "platform/process/ProcessRunner.hpp"

// Children started with posix_spawn from an argument vector. A child gets our standard streams
// (or, for run, one pipe as its standard output and error; for output, a pipe as its standard
// output and the null device as its standard error), our environment and nothing else
// of ours: no other descriptor, default signal handling and an empty signal mask.
class SpawnProcessRunner final : public ProcessRunner {
public:
    bool sh(const std::string& path, const std::vector<std::string>& arguments) override;
    Result run(const std::string& path, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment = {}) override;
    Result output(const std::string& path, const std::vector<std::string>& arguments) override;
};
