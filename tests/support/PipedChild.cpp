#include "PipedChild.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

PipedChild::PipedChild(std::vector<std::string> arguments, bool quiet) {
    int toChild[2], fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0) return;
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    input_ = toChild[1];
    output_ = fromChild[0];
    ::signal(SIGPIPE, SIG_IGN);  // a child that died must fail the test, not kill it
}

PipedChild::~PipedChild() {
    if (input_ >= 0) ::close(input_);
    if (output_ >= 0) ::close(output_);
    if (pid_ <= 0) return;
    // Its input closed, a child ends by itself; one that does not is ended after 5 s.
    for (int tries = 0; tries < 250; ++tries) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        ::usleep(20'000);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

bool PipedChild::send(const std::string& line) {
    if (pid_ <= 0) return false;
    const std::string text = line + "\n";
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t n = ::write(input_, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += std::size_t(n);
    }
    return true;
}

std::optional<std::string> PipedChild::line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (pid_ <= 0 || left.count() <= 0) return std::nullopt;
        pollfd ready = {output_, POLLIN, 0};
        if (::poll(&ready, 1, int(left.count())) <= 0) continue;
        char buffer[65536];
        ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        pending_.append(buffer, std::size_t(n));
    }
}

nlohmann::json PipedChild::ask(const nlohmann::json& command, std::chrono::milliseconds timeout) {
    if (!send(command.dump())) return {{"error", "no answer"}};
    auto answer = line(timeout);
    if (!answer) return {{"error", "no answer"}};
    auto parsed = nlohmann::json::parse(*answer, nullptr, false);
    return parsed.is_discarded() ? nlohmann::json{{"error", "not JSON: " + *answer}} : parsed;
}
