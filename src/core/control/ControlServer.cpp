#include "core/control/Control.hpp"
#include "core/control/UnixSocket.hpp"
#include "kit/json/JsonAccess.hpp"
#include "platform/Log.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <future>
#include <map>
#include <mutex>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>

namespace Control {
namespace {

using nlohmann::json;

// Where a connection came in, for its log lines and limits.
struct Site {
    std::string path;
    Log& log;
    Limits limits;
};

// The open connections of one socket, each with when it was last used (an order, not a time)
// and whether it is busy with a request.
class Table {
public:
    enum class Admission { room, madeRoom, full };

    // Takes a new connection. When `limit` are open, the one idle the longest is shut down
    // (its thread then sees the end and closes it) to make room; when all are busy, none.
    Admission add(int descriptor, int limit) {
        std::lock_guard lock(mutex_);
        Admission admission = Admission::room;
        if (int(open_.size()) >= limit) {
            auto idlest = open_.end();
            for (auto entry = open_.begin(); entry != open_.end(); ++entry)
                if (!entry->second.busy && (idlest == open_.end() || entry->second.used < idlest->second.used))
                    idlest = entry;
            if (idlest == open_.end()) return Admission::full;
            // Still open: its thread removes it from here before it closes the descriptor.
            ::shutdown(idlest->first, SHUT_RDWR);
            open_.erase(idlest);
            admission = Admission::madeRoom;
        }
        open_[descriptor] = {++uses_, false};
        return admission;
    }
    // A connection becomes busy, or idle from now on.
    void use(int descriptor, bool busy) {
        std::lock_guard lock(mutex_);
        auto entry = open_.find(descriptor);
        if (entry != open_.end() && entry->second.busy != busy) entry->second = {++uses_, busy};
    }
    void remove(int descriptor) {
        std::lock_guard lock(mutex_);
        open_.erase(descriptor);
    }

private:
    struct Use {
        std::uint64_t used;
        bool busy;
    };
    std::mutex mutex_;
    std::map<int, Use> open_;
    std::uint64_t uses_ = 0;
};

}  // namespace

// One served path and what its connections share.
struct Server {
    Server(Site serverSite, Handler serverHandler) : site(std::move(serverSite)), handler(std::move(serverHandler)) {}
    Site site;
    Handler handler;
    Table connections;
    // What binding and keeping the path change, one caller at a time: the socket accepting now
    // (its accept thread holds it too), the file it is bound to, what keeps it from being
    // served, and whether it is closed for good.
    std::mutex mutex;
    std::shared_ptr<UnixSocket::Descriptor> socket;
    struct stat bound {};
    std::optional<std::string> problem;
    bool closed = false;
};

namespace {

void setTimeout(int descriptor, int option, int seconds) {
    timeval timeout{seconds, 0};
    ::setsockopt(descriptor, SOL_SOCKET, option, &timeout, sizeof(timeout));
}

void serve(const std::shared_ptr<Server>& server, int descriptor) {
    UnixSocket::Descriptor closed(descriptor);
    Connection connection{descriptor, [server, descriptor](bool busy) { server->connections.use(descriptor, busy); }};
    try {
        server->handler(connection);
    } catch (const std::exception& error) {
        server->site.log.write("RevedOzovez: connection on " + server->site.path + " failed: " + error.what());
    } catch (...) {
        server->site.log.write("RevedOzovez: connection on " + server->site.path + " failed");
    }
    server->connections.remove(descriptor);  // before the close, so a peer that sees the close finds room again
}

// Whether a new connection may be served, making room when the table is full; refused ones
// are closed by the caller.
bool admit(Server& server, int descriptor) {
    const Site& site = server.site;
    const auto peer = UnixSocket::peer(descriptor);
    if (!peer || peer->uid != ::geteuid()) {
        site.log.write("RevedOzovez: refused a connection on " + site.path + " from uid " +
                       (peer ? std::to_string(peer->uid) : std::string("unknown")));
        return false;
    }
    switch (server.connections.add(descriptor, site.limits.connections)) {
    case Table::Admission::room:
        return true;
    case Table::Admission::madeRoom:
        site.log.write("RevedOzovez: " + std::to_string(site.limits.connections) + " connections open on " +
                       site.path + "; closed the one idle the longest for a new one");
        return true;
    case Table::Admission::full:
        site.log.write("RevedOzovez: " + std::to_string(site.limits.connections) + " connections busy on " +
                       site.path + "; closed the new one");
        return false;
    }
    return false;
}

void acceptForever(const std::shared_ptr<Server>& server, const std::shared_ptr<UnixSocket::Descriptor>& listening) {
    for (;;) {
        UnixSocket::Descriptor connection(::accept4(listening->get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.valid()) {
            // Shut down: a new socket at the path took over from this one.
            if (errno == EINVAL) return;
            // Out of descriptors or memory: wait a little instead of spinning on the same failure.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        if (!admit(*server, connection.get())) continue;
        int descriptor = connection.release();
        try {
            std::thread([server, descriptor] { serve(server, descriptor); }).detach();
        } catch (const std::system_error&) {
            server->connections.remove(descriptor);
            ::close(descriptor);
        }
    }
}

// A JSON object's text ends with "}" and maybe white space; anything else cannot parse as one,
// so the parse is skipped.
bool mayEndObject(std::string_view data) {
    std::size_t last = data.find_last_not_of(" \t\r\n");
    return last != std::string_view::npos && data[last] == '}';
}

void readHook(Connection& connection, const HookHandler& handler, const Site& site) {
    const int descriptor = connection.descriptor;
    setTimeout(descriptor, SO_RCVTIMEO, site.limits.idleSeconds);
    std::string data;
    auto buffer = std::make_unique<char[]>(UnixSocket::readChunk);
    for (;;) {
        if (data.size() >= site.limits.hookBytes) {
            site.log.write("RevedOzovez: hook payload of more than " + std::to_string(site.limits.hookBytes) +
                           " bytes dropped");
            return;
        }
        long received = UnixSocket::receive(descriptor, buffer.get(), UnixSocket::readChunk);
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            site.log.write("RevedOzovez: hook connection idle for " + std::to_string(site.limits.idleSeconds) +
                           " s; closed");
        if (received <= 0) return;
        data.append(buffer.get(), std::size_t(received));
        if (!mayEndObject(data)) continue;
        if (auto payload = ::json(data)) return handler(*payload);
    }
}

// Runs one request to its reply; nothing when none is due or the tool never replied.
std::optional<json> answer(const json& message, const std::vector<Tool>& tools, const Call& call) {
    std::promise<std::optional<json>> promise;
    auto future = promise.get_future();
    // Only the completion holds the promise, so a call that drops it breaks the wait.
    respond(message, tools, call,
            [held = std::make_shared<decltype(promise)>(std::move(promise))](std::optional<json> reply) {
                try {
                    held->set_value(std::move(reply));
                } catch (const std::future_error&) {
                    // A second reply to the same request is ignored.
                }
            });
    try {
        return future.get();
    } catch (const std::future_error&) {
        return std::nullopt;
    }
}

// Answers each complete line in turn; false when the connection must end. The connection is
// idle again once a request is answered, before its reply is written.
bool answerLines(Connection& connection, std::string& pending, const std::vector<Tool>& tools, const Call& call,
                 const Site& site) {
    const int descriptor = connection.descriptor;
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
        if (end - start > site.limits.lineBytes) break;
        auto message = ::json(std::string_view(pending).substr(start, end - start));
        if (!message) continue;
        connection.busy(true);
        std::optional<json> reply = answer(*message, tools, call);
        connection.busy(false);
        if (reply && !UnixSocket::sendAll(descriptor, reply->dump(-1, ' ', false, json::error_handler_t::replace) + "\n"))
            return false;
    }
    pending.erase(0, start);
    if (pending.size() > site.limits.lineBytes) {
        site.log.write("RevedOzovez: line of more than " + std::to_string(site.limits.lineBytes) + " bytes on " +
                       site.path + "; connection closed");
        return false;
    }
    return true;
}

void serveMCP(Connection& connection, const std::vector<Tool>& tools, const Call& call, const Site& site) {
    const int descriptor = connection.descriptor;
    setTimeout(descriptor, SO_SNDTIMEO, site.limits.idleSeconds);
    std::string pending;
    auto buffer = std::make_unique<char[]>(UnixSocket::readChunk);
    for (;;) {
        long received = UnixSocket::receive(descriptor, buffer.get(), UnixSocket::readChunk);
        if (received <= 0) return;
        connection.busy(true);  // a request is coming in
        pending.append(buffer.get(), std::size_t(received));
        if (!answerLines(connection, pending, tools, call, site)) return;
        connection.busy(false);
    }
}

// Binds a new socket at the server's path in place of whatever is there but a folder; the
// socket bound before stops accepting. What failed, or nothing. Called with the server's mutex.
std::optional<std::string> bindAt(const std::shared_ptr<Server>& server) {
    const std::string& path = server->site.path;
    struct stat found {};
    if (::lstat(path.c_str(), &found) == 0) {
        if (S_ISDIR(found.st_mode)) return "it is a folder";
        if (::unlink(path.c_str()) != 0) return "what is there cannot be removed (" + std::string(std::strerror(errno)) + ")";
    }
    const auto address = UnixSocket::Address::of(path);
    if (!address) return "its folder cannot be opened";
    auto socket = std::make_shared<UnixSocket::Descriptor>(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    struct stat bound {};
    if (!socket->valid() || ::bind(socket->get(), address->get(), address->size()) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(socket->get(), 16) != 0 || ::lstat(path.c_str(), &bound) != 0)
        return std::strerror(errno);
    try {
        std::thread([server, socket] { acceptForever(server, socket); }).detach();
    } catch (const std::system_error&) {
        return "no thread to accept on";
    }
    if (server->socket) ::shutdown(server->socket->get(), SHUT_RDWR);
    server->socket = std::move(socket);
    server->bound = bound;
    return std::nullopt;
}

}  // namespace

Listener startHooks(const std::string& path, HookHandler handler, Log& log, const Limits& limits) {
    Site site{path, log, limits};
    return listen(
        path, [site, handler = std::move(handler)](Connection& connection) { readHook(connection, handler, site); }, log,
        limits);
}

Listener startMCP(const std::string& path, std::vector<Tool> tools, Call call, Log& log, const Limits& limits) {
    Site site{path, log, limits};
    return listen(
        path,
        [site, tools = std::move(tools), call = std::move(call)](Connection& connection) {
            serveMCP(connection, tools, call, site);
        },
        log, limits);
}

Listener listen(const std::string& path, Handler handler, Log& log, const Limits& limits) {
    auto server = std::make_shared<Server>(Site{path, log, limits}, std::move(handler));
    std::lock_guard lock(server->mutex);
    if (auto why = bindAt(server)) {
        server->problem = "cannot listen on " + path + ": " + *why;
        log.write("RevedOzovez: " + *server->problem);
    }
    return Listener(server);
}

std::optional<std::string> Listener::keep() {
    Server& server = *server_;
    const std::string& path = server.site.path;
    std::lock_guard lock(server.mutex);
    if (server.closed) return std::nullopt;
    struct stat found {};
    if (server.socket && !server.problem && ::lstat(path.c_str(), &found) == 0 && S_ISSOCK(found.st_mode) &&
        found.st_dev == server.bound.st_dev && found.st_ino == server.bound.st_ino)
        return std::nullopt;
    const bool wasServed = !server.problem;
    std::optional<std::string> problem;
    if (auto why = bindAt(server_)) problem = "cannot listen on " + path + ": " + *why;
    if (!problem)
        server.site.log.write("RevedOzovez: " + path + (wasServed ? " was gone or replaced; listening there again"
                                                                  : ": listening there again"));
    else if (problem != server.problem)
        server.site.log.write("RevedOzovez: " + *problem);
    server.problem = problem;
    return problem;
}

void Listener::close() {
    Server& server = *server_;
    std::lock_guard lock(server.mutex);
    server.closed = true;
    // Its accept thread sees the shutdown and ends, closing it.
    if (server.socket) ::shutdown(server.socket->get(), SHUT_RDWR);
    server.socket.reset();
}

}  // namespace Control
