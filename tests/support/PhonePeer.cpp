#include "PhonePeer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

extern char** environ;

namespace {

bool writeAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += std::size_t(n);
    }
    return true;
}

}  // namespace

PhonePeer::PhonePeer() {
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
    const std::string script = std::string(REVEDOZOVEZ_PHONE) + "/phone.py";
    std::vector<std::string> arguments = {"/usr/bin/python3", script, "serve"};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    input_ = toChild[1];
    output_ = fromChild[0];
    ::signal(SIGPIPE, SIG_IGN);  // a peer that died must fail the test, not kill it
}

PhonePeer::~PhonePeer() {
    if (input_ >= 0) {
        writeAll(input_, "{\"do\":\"quit\"}\n");
        ::close(input_);
    }
    if (output_ >= 0) ::close(output_);
    if (pid_ > 0) {
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

nlohmann::json PhonePeer::ask(const nlohmann::json& command, std::chrono::milliseconds timeout) {
    const nlohmann::json noAnswer = {{"error", "no answer"}};
    if (pid_ <= 0 || !writeAll(input_, command.dump() + "\n")) return noAnswer;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            auto answer = nlohmann::json::parse(line, nullptr, false);
            return answer.is_discarded() ? nlohmann::json{{"error", "not JSON: " + line}} : answer;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return noAnswer;
        pollfd ready = {output_, POLLIN, 0};
        if (::poll(&ready, 1, int(left.count())) <= 0) continue;
        char buffer[65536];
        ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return noAnswer;
        pending_.append(buffer, std::size_t(n));
    }
}

nlohmann::json PhonePeer::pair(const std::string& payload, const std::string& key) {
    nlohmann::json connect = {{"do", "connect"}, {"payload", payload}, {"host", "127.0.0.1"}};
    if (!key.empty()) connect["key"] = key;
    auto connected = ask(connect);
    if (connected.contains("error")) return connected;
    return ask({{"do", "hello"}});
}
