#include "platform/Log.hpp"

#include <cerrno>
#include <string>
#include <syslog.h>
#include <unistd.h>

void SyslogLog::write(std::string_view line) {
    ::syslog(LOG_NOTICE, "%.*s", int(line.size()), line.data());
    // One write call per line, so that lines of several threads never mix.
    std::string text(line);
    text.push_back('\n');
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        rest.remove_prefix(size_t(written));
    }
}
