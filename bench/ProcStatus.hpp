#pragma once
// Memory figures of a process as Linux's /proc tells them, for the benchmarks that measure it.
#include <fstream>
#include <string>

#include <sys/types.h>

namespace ProcStatus {

// A figure of the status file in KiB: "VmRSS" (resident now), "VmHWM" (its peak); 0 when it is
// not there. `pid` 0: this process.
inline long kiB(const std::string& field, pid_t pid = 0) {
    std::ifstream status(pid ? "/proc/" + std::to_string(pid) + "/status" : "/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return 0;
}

// Starts the peak ("VmHWM") again from what is resident now.
inline void resetPeak(pid_t pid = 0) {
    std::ofstream(pid ? "/proc/" + std::to_string(pid) + "/clear_refs" : "/proc/self/clear_refs") << "5";
}

}  // namespace ProcStatus
