#pragma once
#include "platform/files/UniqueFd.hpp"

#include <sys/socket.h>
#include <sys/un.h>

#include <optional>
#include <string>
#include <string_view>

// Plumbing shared by the control servers and their client.
namespace UnixSocket {

// The size of every read on the control sockets.
constexpr std::size_t readChunk = 65'536;

// The local address of the socket file at `path`, whatever the path's length: a path the
// address cannot hold whole is reached through its folder, opened here, as
// "/proc/self/fd/N/" + the file's name (a cut path would name another file).
class Address {
public:
    // Nothing when the folder cannot be opened or the file's name alone does not fit.
    static std::optional<Address> of(const std::string& path);
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address_); }
    socklen_t size() const { return sizeof(address_); }

private:
    sockaddr_un address_{};
    // The folder a long path is reached through, open while the address is used.
    UniqueFd folder_;
};

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int descriptor = -1) : descriptor_(descriptor) {}
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : descriptor_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    int get() const { return descriptor_; }
    bool valid() const { return descriptor_ >= 0; }
    int release();

private:
    int descriptor_;
};

// A new local stream socket connected to `path`, whose reads and writes never wait (poll for
// them). Invalid when nothing listens there, or when its server has more connections waiting
// than it takes (`busy` is then set). Never waits.
Descriptor connect(const std::string& path, bool* busy = nullptr);

// The process on the other end of a connected local socket, as the kernel saw it when that end
// connected or began listening; nothing when it cannot be told.
std::optional<ucred> peer(int descriptor);

// The process listening at `path`: the one a new connection reaches, whatever it answers;
// nothing when none takes the connection. Never waits.
std::optional<ucred> listenerAt(const std::string& path);

// Writes all of `bytes`; false when the peer has gone or stopped reading (a socket that never
// waits: its buffer is full). Never raises SIGPIPE.
[[nodiscard]] bool sendAll(int descriptor, std::string_view bytes);

// Reads up to `size` bytes, retrying on interruption; 0 at end of file, -1 on error, timeout, or
// (on a socket that never waits) nothing there yet.
long receive(int descriptor, char* buffer, std::size_t size);

}  // namespace UnixSocket
