#include "core/control/UnixSocket.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace UnixSocket {

std::optional<sockaddr_un> address(const std::string& path) {
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof(address.sun_path)) return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

Descriptor::~Descriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = other.release();
    }
    return *this;
}

int Descriptor::release() {
    int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
}

Descriptor connect(const std::string& path, bool* busy) {
    auto target = address(path);
    if (!target) return Descriptor();
    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.valid()) return socket;
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*target), sizeof(*target)) == 0) return socket;
    if (busy) *busy = errno == EAGAIN || errno == EINPROGRESS;
    return Descriptor();
}

bool answers(const std::string& path) {
    bool busy = false;
    return connect(path, &busy).valid() || busy;
}

bool sendAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t sent = ::send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(std::size_t(sent));
    }
    return true;
}

long receive(int descriptor, char* buffer, std::size_t size) {
    ssize_t received;
    do {
        received = ::recv(descriptor, buffer, size, 0);
    } while (received < 0 && errno == EINTR);
    return received;
}

}  // namespace UnixSocket
