#include "CompanionProcesses.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

std::vector<pid_t> companionsIn(const std::string& home) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code unreadable;
        if (fs::read_symlink(entry.path() / "exe", unreadable).filename() != "vazezi-ruvuru") continue;
        // One "NAME=value" entry after another, each ended by a zero byte; empty for a zombie.
        std::ifstream file(entry.path() / "environ", std::ios::binary);
        const std::string environment{std::istreambuf_iterator<char>(file), {}};
        if (('\0' + environment).find(std::string("\0HOME=", 6) + home + '\0') != std::string::npos)
            found.push_back(pid_t(std::stoi(name)));
    }
    return found;
}
