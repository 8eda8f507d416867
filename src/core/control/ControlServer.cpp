#include "core/control/Control.hpp"
#include "core/control/UnixSocket.hpp"
#include "kit/Shared.hpp"
#include "platform/Log.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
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

// One listening socket and what its connections share.
struct Server {
    Server(Site serverSite, Handler serverHandler) : site(std::move(serverSite)), handler(std::move(serverHandler)) {}
    Site site;
    Handler handler;
    UnixSocket::Descriptor socket;
    std::atomic<int> open{0};
};

std::optional<uid_t> peerUser(int descriptor) {
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
    return credentials.uid;
}

void setTimeout(int descriptor, int option, int seconds) {
    timeval timeout{seconds, 0};
    ::setsockopt(descriptor, SOL_SOCKET, option, &timeout, sizeof(timeout));
}

void serve(const std::shared_ptr<Server>& server, int descriptor) {
    UnixSocket::Descriptor connection(descriptor);
    try {
        server->handler(descriptor);
    } catch (const std::exception& error) {
        server->site.log.write("RevedOzovez: connection on " + server->site.path + " failed: " + error.what());
    } catch (...) {
        server->site.log.write("RevedOzovez: connection on " + server->site.path + " failed");
    }
    --server->open;  // before the close, so a peer that sees the close finds room again
}

// Whether a new connection may be served; refused ones are closed by the caller.
bool admit(const Server& server, int descriptor) {
    const Site& site = server.site;
    auto peer = peerUser(descriptor);
    if (!peer || *peer != ::geteuid()) {
        site.log.write("RevedOzovez: refused a connection on " + site.path + " from uid " +
                       (peer ? std::to_string(*peer) : std::string("unknown")));
        return false;
    }
    if (server.open >= site.limits.connections) {
        site.log.write("RevedOzovez: too many connections on " + site.path + "; closed one");
        return false;
    }
    return true;
}

void acceptForever(const std::shared_ptr<Server>& server) {
    for (;;) {
        UnixSocket::Descriptor connection(::accept4(server->socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.valid()) {
            // Out of descriptors or memory: wait a little instead of spinning on the same failure.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        if (!admit(*server, connection.get())) continue;
        ++server->open;
        int descriptor = connection.release();
        try {
            std::thread([server, descriptor] { serve(server, descriptor); }).detach();
        } catch (const std::system_error&) {
            ::close(descriptor);
            --server->open;
        }
    }
}

// A JSON object's text ends with "}" and maybe white space; anything else cannot parse as one,
// so the parse is skipped.
bool mayEndObject(std::string_view data) {
    std::size_t last = data.find_last_not_of(" \t\r\n");
    return last != std::string_view::npos && data[last] == '}';
}

void readHook(int descriptor, const HookHandler& handler, const Site& site) {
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

// Answers each complete line in turn; false when the connection must end.
bool answerLines(int descriptor, std::string& pending, const std::vector<Tool>& tools, const Call& call,
                 const Site& site) {
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
        if (end - start > site.limits.lineBytes) break;
        auto message = ::json(std::string_view(pending).substr(start, end - start));
        if (!message) continue;
        std::optional<json> reply = answer(*message, tools, call);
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

void serveMCP(int descriptor, const std::vector<Tool>& tools, const Call& call, const Site& site) {
    setTimeout(descriptor, SO_SNDTIMEO, site.limits.idleSeconds);
    std::string pending;
    auto buffer = std::make_unique<char[]>(UnixSocket::readChunk);
    for (;;) {
        long received = UnixSocket::receive(descriptor, buffer.get(), UnixSocket::readChunk);
        if (received <= 0) return;
        pending.append(buffer.get(), std::size_t(received));
        if (!answerLines(descriptor, pending, tools, call, site)) return;
    }
}

}  // namespace

void startHooks(const std::string& path, HookHandler handler, Log& log, const Limits& limits) {
    Site site{path, log, limits};
    listen(path, [site, handler = std::move(handler)](int descriptor) { readHook(descriptor, handler, site); }, log,
           limits);
}

void startMCP(const std::string& path, std::vector<Tool> tools, Call call, Log& log, const Limits& limits) {
    Site site{path, log, limits};
    listen(path,
           [site, tools = std::move(tools), call = std::move(call)](int descriptor) {
               serveMCP(descriptor, tools, call, site);
           },
           log, limits);
}

void listen(const std::string& path, Handler handler, Log& log, const Limits& limits) {
    auto server = std::make_shared<Server>(Site{path, log, limits}, std::move(handler));
    auto address = UnixSocket::address(path);
    if (address) {
        ::unlink(path.c_str());  // a stale socket from an earlier run
        server->socket = UnixSocket::Descriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    }
    if (!server->socket.valid() ||
        ::bind(server->socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(server->socket.get(), 16) != 0) {
        log.write("RevedOzovez: cannot listen on " + path);
        return;
    }
    try {
        std::thread([server] { acceptForever(server); }).detach();
    } catch (const std::system_error&) {
        log.write("RevedOzovez: cannot listen on " + path);
    }
}

}  // namespace Control
