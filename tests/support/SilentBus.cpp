#include "SilentBus.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <vector>

SilentBus::SilentBus(const std::string& firstAnsweredBy) {
    if (firstAnsweredBy.starts_with("unix:path="))
        answering_ = firstAnsweredBy.substr(10, firstAnsweredBy.find(',') == std::string::npos
                                                    ? std::string::npos
                                                    : firstAnsweredBy.find(',') - 10);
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

int SilentBus::relay() {
    if (answering_.empty()) return -1;
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    answering_.copy(where.sun_path, sizeof(where.sun_path) - 1);
    answering_.clear();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof(where)) == 0) return fd;
    ADD_FAILURE() << "the answering bus took no connection";
    if (fd >= 0) ::close(fd);
    return -1;
}

void SilentBus::serve() {
    std::vector<pollfd> watched{{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    std::map<int, int> relayed;  // each end of a relayed connection, to the other
    while (::poll(watched.data(), watched.size(), -1) >= 0) {
        if (watched[0].revents) break;
        if (watched[1].revents & POLLIN) {
            const int taken = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (taken >= 0) {
                watched.push_back({taken, POLLIN, 0});
                if (const int answering = relay(); answering >= 0) {
                    watched.push_back({answering, POLLIN, 0});
                    relayed[taken] = answering;
                    relayed[answering] = taken;
                }
                ++taken_;
            }
        }
        // What a connection says is read and never answered, unless it is relayed; one its peer
        // closed is let go.
        std::vector<int> closed;
        for (std::size_t i = 2; i < watched.size(); ++i) {
            if (!watched[i].revents) continue;
            char bytes[4096];
            const ssize_t read = ::read(watched[i].fd, bytes, sizeof bytes);
            const auto other = relayed.find(watched[i].fd);
            if (read <= 0) {
                closed.push_back(watched[i].fd);
                if (other != relayed.end()) closed.push_back(other->second);
            } else if (other != relayed.end()) {
                (void)!::write(other->second, bytes, std::size_t(read));
            }
        }
        for (const int fd : closed) {
            const auto at = std::find_if(watched.begin() + 2, watched.end(), [&](const pollfd& each) { return each.fd == fd; });
            if (at == watched.end()) continue;
            ::close(fd);
            watched.erase(at);
            relayed.erase(fd);
        }
    }
    for (std::size_t i = 2; i < watched.size(); ++i) ::close(watched[i].fd);
}
