#include "platform/FileLock.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

UniqueFd lockFile(const std::string& path) {
    // Close-on-exec: a program we start must not keep the lock after we are gone.
    UniqueFd file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file) return file;
    int taken;
    do {
        taken = ::flock(file.get(), LOCK_EX | LOCK_NB);
    } while (taken != 0 && errno == EINTR);
    if (taken != 0) file.reset();
    return file;
}
