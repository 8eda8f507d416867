#include "platform/process/SpawnProcessRunner.hpp"

#include "platform/formats/Utf8.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// A NULL-terminated array of C strings that owns its texts. Neither copied nor moved, since
// the pointers point into the texts.
class CStrings {
public:
    explicit CStrings(std::vector<std::string> texts) : texts_(std::move(texts)) {
        for (auto& text : texts_) pointers_.push_back(text.data());
        pointers_.push_back(nullptr);
    }
    CStrings(const CStrings&) = delete;
    CStrings& operator=(const CStrings&) = delete;
    char* const* get() const { return pointers_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

CStrings argumentVector(const std::string& path, const std::vector<std::string>& arguments) {
    std::vector<std::string> texts{path};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    return CStrings(std::move(texts));
}

// Our environment with `extra` added, an extra variable replacing ours of the same name.
CStrings environmentWith(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> texts;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text = *entry;
        const std::string name(text.substr(0, text.find('=')));
        if (!extra.count(name)) texts.emplace_back(text);
    }
    for (const auto& [name, value] : extra) texts.push_back(name + "=" + value);
    return CStrings(std::move(texts));
}

// What every child gets: default signal actions (we may ignore SIGPIPE, the child must not
// inherit that) and an empty signal mask.
class SpawnAttributes {
public:
    SpawnAttributes() {
        ::posix_spawnattr_init(&attributes_);
        sigset_t signals;
        ::sigemptyset(&signals);
        ::posix_spawnattr_setsigmask(&attributes_, &signals);
        ::sigfillset(&signals);
        ::sigdelset(&signals, SIGKILL);
        ::sigdelset(&signals, SIGSTOP);
        ::posix_spawnattr_setsigdefault(&attributes_, &signals);
        ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

// Where a capturing child's standard error goes: into the same pipe as its output, or away.
enum class Errors { captured, discarded };

struct Capture {
    int pipe;
    Errors errors;
};

// The child keeps only its standard streams, after `capture` (when given) redirected them.
class FileActions {
public:
    explicit FileActions(std::optional<Capture> capture) {
        ::posix_spawn_file_actions_init(&actions_);
        if (capture) {
            ::posix_spawn_file_actions_adddup2(&actions_, capture->pipe, STDOUT_FILENO);
            if (capture->errors == Errors::captured)
                ::posix_spawn_file_actions_adddup2(&actions_, capture->pipe, STDERR_FILENO);
            else
                ::posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        }
        ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
    }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

std::optional<pid_t> spawn(const std::string& path, const std::vector<std::string>& arguments,
                           const CStrings& environment, std::optional<Capture> capture) {
    const CStrings argv = argumentVector(path, arguments);
    const FileActions actions(capture);
    const SpawnAttributes attributes;
    pid_t child = 0;
    if (::posix_spawn(&child, path.c_str(), actions.get(), attributes.get(), argv.get(), environment.get()) != 0)
        return std::nullopt;
    return child;
}

bool exitedWithZero(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Everything until every holder of the write end has closed it.
std::string readToEnd(int fd) {
    std::string bytes;
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return bytes;
        bytes.append(buffer, size_t(got));
    }
}

// Runs the child with its output into a pipe and reads that to its end.
ProcessRunner::Result captureOutput(const std::string& path, const std::vector<std::string>& arguments,
                                    const CStrings& environment, Errors errors) {
    // Close-on-exec from the start: a child that another thread spawns meanwhile must not
    // inherit the write end, or our read would wait for that child too.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return {};
    const auto child = spawn(path, arguments, environment, Capture{ends[1], errors});
    ::close(ends[1]);
    if (!child) {
        ::close(ends[0]);
        return {};
    }
    const std::string bytes = readToEnd(ends[0]);
    ::close(ends[0]);
    const bool ok = exitedWithZero(*child);
    return {ok, Utf8::lossy(bytes)};
}

}  // namespace

bool SpawnProcessRunner::sh(const std::string& path, const std::vector<std::string>& arguments) {
    const auto child = spawn(path, arguments, environmentWith({}), std::nullopt);
    return child && exitedWithZero(*child);
}

ProcessRunner::Result SpawnProcessRunner::run(const std::string& path, const std::vector<std::string>& arguments,
                                              const std::map<std::string, std::string>& environment) {
    return captureOutput(path, arguments, environmentWith(environment), Errors::captured);
}

ProcessRunner::Result SpawnProcessRunner::output(const std::string& path, const std::vector<std::string>& arguments) {
    return captureOutput(path, arguments, environmentWith({}), Errors::discarded);
}
