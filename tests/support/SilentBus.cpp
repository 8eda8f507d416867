#include "SilentBus.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <vector>

SilentBus::SilentBus() {
    const std::string path = dir_.file("bus");
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    path.copy(where.sun_path, sizeof(where.sun_path) - 1);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof(where)) != 0 ||
        ::listen(listener_, 64) != 0 || ::pipe2(stop_, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "the silent bus's socket could not be made";
        return;
    }
    address_ = "unix:path=" + path;
    thread_ = std::thread([this] { serve(); });
}

SilentBus::~SilentBus() {
    if (thread_.joinable()) {
        (void)!::write(stop_[1], "x", 1);
        thread_.join();
    }
    for (const int fd : {listener_, stop_[0], stop_[1]})
        if (fd >= 0) ::close(fd);
}

void SilentBus::serve() {
    std::vector<pollfd> watched{{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    while (::poll(watched.data(), watched.size(), -1) >= 0) {
        if (watched[0].revents) break;
        if (watched[1].revents & POLLIN) {
            const int taken = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (taken >= 0) {
                watched.push_back({taken, POLLIN, 0});
                ++taken_;
            }
        }
        // What a connection says is read and never answered; one its peer closed is let go.
        for (std::size_t i = 2; i < watched.size();) {
            char bytes[512];
            if (watched[i].revents && ::read(watched[i].fd, bytes, sizeof bytes) <= 0) {
                ::close(watched[i].fd);
                watched.erase(watched.begin() + std::ptrdiff_t(i));
                continue;
            }
            watched[i++].revents = 0;
        }
    }
    for (std::size_t i = 2; i < watched.size(); ++i) ::close(watched[i].fd);
}
