#include "SocketPeer.hpp"

#include "core/control/UnixSocket.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <utility>

SocketPeer::SocketPeer(const std::string& path) : descriptor_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (descriptor_ < 0) return;
    const auto address = UnixSocket::Address::of(path);
    if (!address || ::connect(descriptor_, address->get(), address->size()) != 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

SocketPeer::~SocketPeer() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

void SocketPeer::write(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t sent = ::send(descriptor_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return;
        bytes.remove_prefix(size_t(sent));
    }
}

void SocketPeer::finishWriting() { ::shutdown(descriptor_, SHUT_WR); }

std::optional<std::string> SocketPeer::readToEnd(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        switch (fill(deadline)) {
        case Read::data: continue;
        case Read::closed: return std::exchange(pending_, {});
        case Read::timedOut: return std::nullopt;
        }
    }
}

std::optional<std::string> SocketPeer::readLine(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (auto newline = pending_.find('\n'); newline != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return line;
        }
        if (fill(deadline) != Read::data) return std::nullopt;
    }
}

SocketPeer::Read SocketPeer::fill(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd wanted{descriptor_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&wanted, 1, int(left.count())) <= 0) return Read::timedOut;
    char buffer[65536];
    ssize_t received = ::recv(descriptor_, buffer, sizeof buffer, 0);
    if (received <= 0) return Read::closed;  // end of file, or reset by a server that closed
    pending_.append(buffer, size_t(received));
    return Read::data;
}
