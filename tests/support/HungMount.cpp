#include "HungMount.hpp"

#include <fcntl.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

HungMount::HungMount(std::string folder) : folder_(std::move(folder)) {
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    device_ = UniqueFd(::open("/dev/fuse", O_RDWR | O_CLOEXEC));
    if (!device_) {
        problem_ = std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
        return;
    }
    // Its first request, the handshake, stays unanswered too, so every later one waits.
    const std::string options = "fd=" + std::to_string(device_.get()) + ",rootmode=40000,user_id=0,group_id=0";
    mounted_ = ::mount("hung", folder_.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    if (!mounted_) problem_ = folder_ + " cannot be mounted: " + std::strerror(errno);
}

HungMount::~HungMount() { end(); }

void HungMount::end() {
    // Closing the server's end aborts the connection: every request waiting on it fails.
    device_.reset();
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    mounted_ = false;
}
