#include "core/control/UnixSocket.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace UnixSocket {

std::optional<Address> Address::of(const std::string& path) {
    Address made;
    std::string reached = path;
    if (path.size() >= sizeof(made.address_.sun_path)) {
        const auto slash = path.rfind('/');
        if (slash == std::string::npos || slash == 0) return std::nullopt;
        made.folder_ = UniqueFd(::open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!made.folder_) return std::nullopt;
        reached = "/proc/self/fd/" + std::to_string(made.folder_.get()) + path.substr(slash);
    }
    if (path.empty() || reached.size() >= sizeof(made.address_.sun_path)) return std::nullopt;
    made.address_.sun_family = AF_UNIX;
    std::memcpy(made.address_.sun_path, reached.data(), reached.size());
    return made;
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
    auto target = Address::of(path);
    if (!target) return Descriptor();
    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.valid()) return socket;
    if (::connect(socket.get(), target->get(), target->size()) == 0) return socket;
    if (busy) *busy = errno == EAGAIN || errno == EINPROGRESS;
    return Descriptor();
}

std::optional<ucred> peer(int descriptor) {
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
    return credentials;
}

std::optional<ucred> listenerAt(const std::string& path) {
    const Descriptor socket = connect(path);
    if (!socket.valid()) return std::nullopt;
    return peer(socket.get());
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
