#include "LoopbackHttpServer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

// A server context with a fresh P-256 key and a certificate for 127.0.0.1 signed by itself.
struct LoopbackHttpServer::Tls {
    SSL_CTX* context = nullptr;

    Tls() {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* certificate = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 86'400);
        X509_set_pubkey(certificate, key);
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1,
                                   -1, 0);
        X509_set_issuer_name(certificate, name);
        // Right for the address it is reached at, so that only the missing trust can fail.
        X509V3_CTX names;
        X509V3_set_ctx_nodb(&names);
        X509V3_set_ctx(&names, certificate, certificate, nullptr, nullptr, 0);
        if (X509_EXTENSION* alt = X509V3_EXT_conf_nid(nullptr, &names, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost")) {
            X509_add_ext(certificate, alt, -1);
            X509_EXTENSION_free(alt);
        }
        X509_sign(certificate, key, EVP_sha256());
        context = SSL_CTX_new(TLS_server_method());
        const bool ready = key && context && SSL_CTX_use_certificate(context, certificate) == 1 &&
                           SSL_CTX_use_PrivateKey(context, key) == 1;
        X509_free(certificate);
        EVP_PKEY_free(key);
        if (!ready) throw std::runtime_error("cannot make the test server's TLS identity");
    }
    ~Tls() { SSL_CTX_free(context); }
};

namespace {

// The connection's bytes, in the clear or through TLS.
struct Channel {
    int fd;
    SSL* ssl = nullptr;

    long read(char* buffer, std::size_t size) const {
        return ssl ? SSL_read(ssl, buffer, int(size)) : long(::recv(fd, buffer, size, 0));
    }
    void write(std::string_view bytes) const {
        while (!bytes.empty()) {
            const long written = ssl ? SSL_write(ssl, bytes.data(), int(bytes.size()))
                                     : long(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL));
            if (written <= 0) return;
            bytes.remove_prefix(std::size_t(written));
        }
    }
};

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return std::string(text);
}

// The request's head and body; nothing when the peer stops before its end.
std::optional<LoopbackHttpServer::Request> readRequest(const Channel& channel) {
    std::string bytes;
    char buffer[16384];
    std::size_t headEnd;
    while ((headEnd = bytes.find("\r\n\r\n")) == std::string::npos) {
        const long got = channel.read(buffer, sizeof buffer);
        if (got <= 0) return std::nullopt;
        bytes.append(buffer, std::size_t(got));
    }
    LoopbackHttpServer::Request request;
    std::string_view head(bytes.data(), headEnd);
    std::size_t lineEnd = head.find("\r\n");
    const std::string_view first = head.substr(0, lineEnd);
    const auto space = first.find(' ');
    const auto secondSpace = first.find(' ', space + 1);
    if (space == std::string_view::npos || secondSpace == std::string_view::npos) return std::nullopt;
    request.method = first.substr(0, space);
    request.target = first.substr(space + 1, secondSpace - space - 1);
    while (lineEnd != std::string_view::npos) {
        head.remove_prefix(lineEnd + 2);
        lineEnd = head.find("\r\n");
        const std::string_view line = head.substr(0, lineEnd);
        if (const auto colon = line.find(':'); colon != std::string_view::npos)
            request.headers[lower(std::string(line.substr(0, colon)))] = trimmed(line.substr(colon + 1));
    }
    std::size_t length = 0;
    if (auto found = request.headers.find("content-length"); found != request.headers.end())
        length = std::stoul(found->second);
    request.body = bytes.substr(headEnd + 4);
    while (request.body.size() < length) {
        const long got = channel.read(buffer, sizeof buffer);
        if (got <= 0) return std::nullopt;
        request.body.append(buffer, std::size_t(got));
    }
    return request;
}

std::string reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(Handler handler, Mode mode, const std::string& address)
    : handler_(std::move(handler)), address_(address) {
    if (mode == Mode::selfSignedTls) tls_ = std::make_unique<Tls>();
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    socklen_t size = sizeof bound;
    if (listener_ < 0 || ::inet_pton(AF_INET, address.c_str(), &bound.sin_addr) != 1 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 || ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &size) != 0)
        throw std::runtime_error("cannot listen on " + address);
    port_ = ntohs(bound.sin_port);
    thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    ::shutdown(listener_, SHUT_RDWR);  // wakes the accept
    thread_.join();
    ::close(listener_);
}

std::string LoopbackHttpServer::url(std::string_view path) const {
    return std::string(tls_ ? "https" : "http") + "://" + address_ + ":" + std::to_string(port_) + std::string(path);
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool LoopbackHttpServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

std::string LoopbackHttpServer::answer(int status, std::string_view body, std::string_view headers) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n" + std::string(headers) + "\r\n" +
           std::string(body);
}

void LoopbackHttpServer::serve() {
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // shut down
        }
        ++connections_;
        timeval limit{.tv_sec = 10, .tv_usec = 0};  // a silent client cannot hold the server
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        handle(fd);
        ::close(fd);
    }
}

void LoopbackHttpServer::handle(int fd) {
    Channel channel{fd};
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(nullptr, SSL_free);
    if (tls_) {
        ssl.reset(SSL_new(tls_->context));
        SSL_set_fd(ssl.get(), fd);
        if (SSL_accept(ssl.get()) != 1) return;
        channel.ssl = ssl.get();
    }
    auto request = readRequest(channel);
    if (!request) return;
    auto reply = handler_(*request);
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(*request));
    }
    arrived_.notify_all();
    if (reply) channel.write(*reply);
    if (channel.ssl) SSL_shutdown(channel.ssl);
}
