// The link's network side on Boost.Beast; the one file that includes Beast.
#include "core/link/Link.hpp"

#include "platform/Log.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <nlohmann/json.hpp>
#include <openssl/ssl.h>

#include <atomic>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;

namespace {

// How long a closing connection may take to flush replies it already queued.
constexpr std::chrono::seconds flushLimit{2};

std::optional<std::string> serialise(const json& message) {
    try {
        return message.dump();
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

}  // namespace

class Link::Server {
public:
    class Connection;

    Server(Store& store_, Log& log_, uint16_t port_, LinkLimits limits_)
        : store(store_), log(log_), limits(limits_), port(port_), thread([this] { run(); }) {}

    ~Server() {
        work.reset();
        io.stop();
        thread.join();
    }

    // Runs `job` on the link's thread and waits for its result; at once when already there.
    template <class Job>
    auto sync(Job job) -> decltype(job()) {
        if (io.get_executor().running_in_this_thread()) return job();
        std::packaged_task<decltype(job())()> task(std::move(job));
        auto result = task.get_future();
        asio::post(io, [&task] { task(); });
        return result.get();
    }

    void listen(const TlsIdentity& identity);
    void fail(const std::string& text) {
        setError(text);
        log.write("RevedOzovez link: " + text);
    }
    // The error and the number of phones are kept for readers on any thread, who never wait
    // for the link's: it may be busy with a phone's request in the store (a back-fill's
    // transactions hold it).
    void setError(std::optional<std::string> text) {
        std::lock_guard guard(shownLock);
        error = std::move(text);
    }
    std::optional<std::string> shownError() const {
        std::lock_guard guard(shownLock);
        return error;
    }
    // After every change of `phones`.
    void countPhones() { connectedPhones = int(phones.size()); }
    void broadcast(const json& message);
    void dropAll();
    void notify(LinkEffect effect) {
        if (onEffect) onEffect(effect);
    }

    Store& store;
    Log& log;
    const LinkLimits limits;
    asio::ssl::context tls{asio::ssl::context::tls_server};
    asio::io_context io{1};
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    std::optional<tcp::acceptor> acceptor;
    bool stopped = false;
    asio::steady_timer acceptRetry{io};
    asio::steady_timer listenRetry{io};
    std::map<const Connection*, std::shared_ptr<Connection>> phones;
    std::optional<SymmetricKey> key;
    std::atomic<int> connectedPhones = 0;
    std::function<void(LinkEffect)> onEffect;
    std::atomic<uint16_t> port;
    std::thread thread;  // last: starts once everything above exists

private:
    mutable std::mutex shownLock;
    std::optional<std::string> error;  // guarded by shownLock

    void run();
    void bindPort();
    bool open(const tcp::endpoint& endpoint, beast::error_code& failure);
    void acceptNext();
    void admit(tcp::socket socket);
};

// One phone connection: TLS, then WebSocket, then the challenge and one receive at a time.
class Link::Server::Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(Server& server, tcp::socket socket)
        : server_(server),
          ws_(beast::tcp_stream(std::move(socket)), server.tls),
          deadline_(server.io),
          writeDeadline_(server.io) {}

    void start() {
        deadline_.expires_after(server_.limits.auth);
        deadline_.async_wait([self = shared_from_this()](beast::error_code failure) {
            if (!failure && !self->server_.phones.contains(self.get())) self->close();
        });
        ws_.next_layer().async_handshake(asio::ssl::stream_base::server,
                                         [self = shared_from_this()](beast::error_code failure) {
                                             if (failure) return self->close();
                                             self->acceptWebSocket();
                                         });
    }

    void send(std::string text) {
        if (closed_) return;
        if (!outgoing_.empty() && queued_ + text.size() > server_.limits.sendQueueBytes) {
            server_.log.write("RevedOzovez link: a phone stopped reading (" + std::to_string(queued_) +
                              " bytes waiting for it); closed its connection");
            return drop();
        }
        queued_ += text.size();
        outgoing_.push_back(std::move(text));
        if (outgoing_.size() == 1) writeNext();
    }

    // Leaves `phones` at once; replies already queued (an unpair's "ok") still go out.
    void close() {
        if (closed_) return;
        closed_ = true;
        server_.phones.erase(this);
        server_.countPhones();
        if (outgoing_.empty()) return shut();
        deadline_.expires_after(flushLimit);
        deadline_.async_wait([self = shared_from_this()](beast::error_code failure) {
            if (!failure) self->shut();
        });
    }

private:
    void acceptWebSocket() {
        ws_.read_message_max(Link::maxGreeting);
        ws_.async_accept([self = shared_from_this()](beast::error_code failure) {
            if (failure) return self->close();
            if (auto challenge = serialise(self->session_.challenge())) self->send(*challenge);
            self->receive();
        });
    }

    void receive() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code failure, std::size_t) {
            if (failure) return self->close();
            self->onMessage();
        });
    }

    void onMessage() {
        std::string text = beast::buffers_to_string(buffer_.data());
        buffer_.consume(buffer_.size());
        auto message = LinkSession::decode(text);
        if (!message) return close();
        LinkSession::Outcome outcome;
        try {
            outcome = session_.handle(*message, server_.key, server_.store);
        } catch (const std::exception&) {
            return close();
        }
        if (outcome.reply)
            if (auto reply = serialise(*outcome.reply)) send(*reply);
        switch (outcome.effect) {
        case LinkEffect::close:
            return close();
        case LinkEffect::joined:
            ws_.read_message_max(Link::maxMessage);
            server_.phones[this] = shared_from_this();
            server_.countPhones();
            server_.notify(LinkEffect::joined);
            break;
        case LinkEffect::unpair:
            server_.notify(LinkEffect::unpair);
            break;
        case LinkEffect::none:
            break;
        }
        if (!closed_) receive();  // the effect's callback may have dropped this phone
    }

    void writeNext() {
        writeDeadline_.expires_after(server_.limits.write);
        writeDeadline_.async_wait([self = shared_from_this()](beast::error_code failure) {
            if (failure) return;
            self->server_.log.write("RevedOzovez link: a phone did not take a message in " +
                                    std::to_string(self->server_.limits.write.count()) +
                                    " ms; closed its connection");
            self->drop();
        });
        ws_.text(true);
        ws_.async_write(asio::buffer(outgoing_.front()),
                        [self = shared_from_this()](beast::error_code failure, std::size_t) {
                            self->writeDeadline_.cancel();
                            if (failure) return self->drop();
                            self->queued_ -= self->outgoing_.front().size();
                            self->outgoing_.pop_front();
                            if (!self->outgoing_.empty()) return self->writeNext();
                            if (self->closed_) self->shut();
                        });
    }

    // Closes at once, without flushing what waits.
    void drop() {
        close();
        shut();
    }

    void shut() {
        deadline_.cancel();
        writeDeadline_.cancel();
        beast::get_lowest_layer(ws_).close();
    }

    Server& server_;
    websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws_;
    asio::steady_timer deadline_;       // the handshake's, then the flush's on closing
    asio::steady_timer writeDeadline_;  // the message being written
    beast::flat_buffer buffer_;
    std::deque<std::string> outgoing_;
    std::size_t queued_ = 0;  // bytes in `outgoing_`
    LinkSession session_;
    bool closed_ = false;
};

void Link::Server::run() {
    // A throwing handler must not take the thread down with it.
    for (;;) {
        try {
            io.run();
            return;
        } catch (const std::exception& failure) {
            log.write(std::string("RevedOzovez link: ") + failure.what());
        }
    }
}

void Link::Server::listen(const TlsIdentity& identity) {
    if (acceptor || stopped) return;
    SSL_CTX* context = tls.native_handle();
    if (SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1 ||
        SSL_CTX_use_certificate(context, identity.certificate()) != 1 ||
        SSL_CTX_use_PrivateKey(context, identity.privateKey()) != 1)
        return fail("could not load the TLS certificate");
    bindPort();
}

// A port in use is tried again until it is free: a copy giving way to this one may hold it for
// a few seconds more, or another program for longer. Said once, and in the error meanwhile.
void Link::Server::bindPort() {
    if (stopped) return;
    // Dual-stack where IPv6 exists; admission judges every peer by its address.
    beast::error_code failure;
    if (!open({tcp::v6(), port}, failure) && !open({tcp::v4(), port}, failure)) {
        if (failure != asio::error::address_in_use) return fail(failure.message());
        const std::string inUse = failure.message() + "; trying again until it is free";
        if (shownError() != inUse) fail(inUse);
        listenRetry.expires_after(limits.listenRetry);
        listenRetry.async_wait([this](beast::error_code aborted) {
            if (!aborted) bindPort();
        });
        return;
    }
    setError(std::nullopt);
    port = acceptor->local_endpoint().port();
    log.write("RevedOzovez link: wss listening on :" + std::to_string(port));
    acceptNext();
}

bool Link::Server::open(const tcp::endpoint& endpoint, beast::error_code& failure) {
    tcp::acceptor candidate(io);
    candidate.open(endpoint.protocol(), failure);
    if (failure) return false;
    candidate.set_option(asio::socket_base::reuse_address(true), failure);
    if (endpoint.protocol() == tcp::v6()) candidate.set_option(asio::ip::v6_only(false), failure);
    candidate.bind(endpoint, failure);
    if (!failure) candidate.listen(asio::socket_base::max_listen_connections, failure);
    if (failure) return false;
    acceptor.emplace(std::move(candidate));
    return true;
}

void Link::Server::acceptNext() {
    acceptor->async_accept([this](beast::error_code failure, tcp::socket socket) {
        if (failure == asio::error::operation_aborted || stopped) return;
        if (!failure) {
            admit(std::move(socket));
            return acceptNext();
        }
        // Out of descriptors and the like: try again shortly instead of spinning.
        acceptRetry.expires_after(std::chrono::seconds(1));
        acceptRetry.async_wait([this](beast::error_code aborted) {
            if (!aborted) acceptNext();
        });
    });
}

void Link::Server::admit(tcp::socket socket) {
    beast::error_code failure;
    auto remote = socket.remote_endpoint(failure);
    const std::string peer = failure ? std::string() : Link::address(remote.data());
    if (!Link::onLink(peer, Link::lan())) {
        log.write("RevedOzovez link: refused a connection from outside this computer's network");
        socket.close(failure);
        return;
    }
    socket.set_option(tcp::no_delay(true), failure);
    std::make_shared<Connection>(*this, std::move(socket))->start();
}

void Link::Server::broadcast(const json& message) {
    auto text = serialise(message);
    if (!text) return;
    // A copy: a phone whose queue is full leaves `phones` as it is sent to.
    const auto receivers = phones;
    for (auto& [_, phone] : receivers) phone->send(*text);
}

void Link::Server::dropAll() {
    auto dropped = std::move(phones);
    phones.clear();
    countPhones();
    for (auto& [_, phone] : dropped) phone->close();
}

Link::Link(Store& store, uint16_t port, LinkPlatform platform, LinkLimits limits)
    : server_(std::make_unique<Server>(store, platform.log, port, limits)), platform_(std::move(platform)) {}

Link::~Link() = default;

void Link::start() {
    if (server_->sync([this] { return server_->acceptor.has_value(); })) return;
    try {
        auto identity = Link::identity(platform_, &renewed_);
        fingerprint_ = fingerprintOf(identity);
        server_->sync([&] { server_->listen(identity); });
    } catch (const std::exception& failure) {
        server_->sync([&] { server_->fail(failure.what()); });
    }
}

void Link::stop() {
    server_->sync([this] {
        server_->stopped = true;
        beast::error_code ignored;
        if (server_->acceptor) server_->acceptor->close(ignored);
        server_->dropAll();
    });
}

std::optional<SymmetricKey> Link::key() const {
    return server_->sync([this] { return server_->key; });
}

void Link::setKey(std::optional<SymmetricKey> key) {
    server_->sync([&] {
        server_->key = std::move(key);
        server_->dropAll();
    });
}

int Link::connected() const {
    return server_->connectedPhones;
}

void Link::broadcast(const json& message) {
    asio::post(server_->io, [server = server_.get(), message] { server->broadcast(message); });
}

void Link::setOnEffect(std::function<void(LinkEffect)> onEffect) {
    server_->sync([&] { server_->onEffect = std::move(onEffect); });
}

std::optional<std::string> Link::error() const {
    return server_->shownError();
}

uint16_t Link::port() const {
    return server_->port;
}
