#include "Companion.hpp"

#include "WaitUntil.hpp"
#include "core/control/Control.hpp"
#include "platform/Paths.hpp"

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

bool Companion::start(const std::vector<std::string>& environment) {
    Paths::Environment variables;
    std::vector<std::string> entries = environment;
    std::vector<char*> envp;
    for (auto& entry : entries) {
        envp.push_back(entry.data());
        if (auto equals = entry.find('='); equals != std::string::npos)
            variables[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    envp.push_back(nullptr);
    std::string exe = REVEDOZOVEZ_EXE;
    char* argv[] = {exe.data(), nullptr};
    if (::posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
        pid_ = -1;
        return false;
    }
    const std::string socket = Control::mcpPath(Paths::fromEnvironment(variables));
    return waitUntil([&] { return Control::ask(socket, "status", nlohmann::json::object()).answer.has_value(); });
}

int Companion::kill(int signal) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
}

std::optional<int> Companion::ended(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return std::nullopt;
    int status = 0;
    const bool over = waitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeout);
    if (!over) return std::nullopt;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
