#include "Companion.hpp"

#include "WaitUntil.hpp"
#include "core/control/Control.hpp"
#include "platform/files/Paths.hpp"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <spawn.h>
#include <sys/wait.h>

bool Companion::start(const std::vector<std::string>& environment, const std::string& errors) {
    std::vector<std::string> asTheService = environment;
    asTheService.push_back("REVEDOZOVEZ_SERVICE=1");
    if (!launch({}, asTheService, "/dev/null", errors)) return false;
    Paths::Environment variables;
    for (const auto& entry : environment)
        if (auto equals = entry.find('='); equals != std::string::npos)
            variables[entry.substr(0, equals)] = entry.substr(equals + 1);
    const std::string socket = Control::mcpPath(Paths::fromEnvironment(variables));
    return waitUntil([&] { return Control::ask(socket, "status", nlohmann::json::object()).answer.has_value(); });
}

bool Companion::launch(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                       const std::string& output, const std::string& errors) {
    std::vector<std::string> entries = environment, words = as_;
    words.push_back(program_);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> envp, argv;
    for (auto& entry : entries) envp.push_back(entry.data());
    for (auto& word : words) argv.push_back(word.data());
    envp.push_back(nullptr);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!errors.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND,
                                         0600);
    const bool spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned) pid_ = -1;
    return spawned;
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
