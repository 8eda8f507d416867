#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// An HTTP/1.1 server on a loopback address (127.0.0.1 unless told) for tests, on a thread of its own: one request per
// connection, answered with the raw bytes the test's handler gives, or closed without a word
// when it gives nothing. With `selfSignedTls` it speaks TLS with a certificate no one trusts.
class LoopbackHttpServer {
public:
    struct Request {
        std::string method;
        std::string target;                          // "/api/health?x=1"
        std::map<std::string, std::string> headers;  // names in lower case
        std::string body;
    };
    using Handler = std::function<std::optional<std::string>(const Request&)>;
    enum class Mode { plain, selfSignedTls };

    explicit LoopbackHttpServer(Handler handler, Mode mode = Mode::plain, const std::string& address = "127.0.0.1");
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://<address>:<port>" (or "https://...") followed by `path`.
    std::string url(std::string_view path) const;

    std::vector<Request> requests() const;
    // Connections accepted, whether or not a request came over them.
    int connections() const { return connections_; }
    // Waits until `count` requests have come, at most `timeout`.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

    // An answer with that status, Content-Length, "Connection: close", `headers` (whole
    // lines, each ending in "\r\n") and the body.
    static std::string answer(int status, std::string_view body = {}, std::string_view headers = {});

private:
    struct Tls;

    void serve();
    void handle(int fd);

    Handler handler_;
    std::unique_ptr<Tls> tls_;
    std::string address_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<int> connections_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<Request> requests_;
    std::thread thread_;
};
