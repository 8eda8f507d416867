#pragma once
#include <sys/un.h>

#include <optional>
#include <string>
#include <string_view>

// Plumbing shared by the control servers and their client.
namespace UnixSocket {

// The size of every read on the control sockets.
constexpr std::size_t readChunk = 65'536;

// The local address of `path`; nothing when the path does not fit the address whole (a cut
// path would name another file).
std::optional<sockaddr_un> address(const std::string& path);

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

// Whether a server listens at `path` (a connection is taken, or its backlog is full); false
// for a stale socket file, any other file, or nothing. Never waits.
bool answers(const std::string& path);

// Writes all of `bytes`; false when the peer has gone or stopped reading (a socket that never
// waits: its buffer is full). Never raises SIGPIPE.
[[nodiscard]] bool sendAll(int descriptor, std::string_view bytes);

// Reads up to `size` bytes, retrying on interruption; 0 at end of file, -1 on error, timeout, or
// (on a socket that never waits) nothing there yet.
long receive(int descriptor, char* buffer, std::size_t size);

}  // namespace UnixSocket
