#include "core/capture/CaptureLog.hpp"

#include "kit/time/Time.hpp"
#include "platform/Clock.hpp"

#include <fcntl.h>
#include <unistd.h>

CaptureLog::CaptureLog(std::string path, const Clock& clock) : path_(std::move(path)), clock_(clock) {}

void CaptureLog::write(std::string_view message) const {
    std::string line = Time::string(Date{clock_.nowMs()}) + " ";
    for (char c : message) line += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? ' ' : c;
    line += '\n';
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    // One write of the whole line, so lines of concurrent writers never interleave.
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}
