#include "platform/net/CurlHttp.hpp"

#include "LoopbackHttpServer.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

using Answer = std::optional<std::string>;

class CurlHttpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CurlHttp::globalInit(); }

    static Http::Request get(std::string url) {
        Http::Request request;
        request.url = std::move(url);
        request.timeoutSeconds = 10;
        return request;
    }

    CurlHttp http;
};

}  // namespace

TEST_F(CurlHttpTest, SendsTheMethodPathHeadersAndBodyAsGiven) {
    struct Case {
        std::string method;
        std::string body;
    };
    const std::vector<Case> cases = {{"GET", ""}, {"POST", R"({"app":"0.1.0","rows":[]})"}, {"PUT", "x"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        LoopbackHttpServer server([](const auto&) { return LoopbackHttpServer::answer(200, "fine"); });
        auto request = get(server.url("/api/health?x=1"));
        request.method = c.method;
        request.body = c.body;
        request.headers = {{"content-type", "application/json"}, {"user-agent", "RevedOzovez"}};

        const auto answer = http.send(request).answer;

        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, "fine");
        const auto seen = server.requests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].method, c.method);
        EXPECT_EQ(seen[0].target, "/api/health?x=1");
        EXPECT_EQ(seen[0].headers.at("content-type"), "application/json");
        EXPECT_EQ(seen[0].headers.at("user-agent"), "RevedOzovez");
        EXPECT_FALSE(seen[0].headers.contains("cookie"));
        EXPECT_FALSE(seen[0].headers.contains("expect"));
        EXPECT_EQ(seen[0].body, c.body);
    }
}

TEST_F(CurlHttpTest, GivesEveryHttpStatusBackAndNothingWhenNoAnswerCame) {
    struct Case {
        std::string name;
        Answer reply;
        std::size_t cap;
        std::optional<long> status;
        std::string body;
        bool tooLarge = false;
        std::string error = {};  // part of it, without an answer
    };
    const std::vector<Case> cases = {
        {"too many requests", LoopbackHttpServer::answer(429, "slow down"), 1024, 429, "slow down"},
        {"unavailable", LoopbackHttpServer::answer(503), 1024, 503, ""},
        {"not found", LoopbackHttpServer::answer(404, "no"), 1024, 404, "no"},
        {"a redirect is the answer", LoopbackHttpServer::answer(302, "", "Location: /elsewhere\r\n"), 1024, 302, ""},
        {"an answer at the cap", LoopbackHttpServer::answer(200, "0123456789"), 10, 200, "0123456789"},
        {"an answer past the cap", LoopbackHttpServer::answer(200, "0123456789A"), 10, 200, "", true},
        {"past the cap without a length", std::string("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n0123456789A"), 10,
         200, "", true},
        {"an error past the cap", LoopbackHttpServer::answer(500, "0123456789A"), 10, 500, "", true},
        {"closed without an answer", std::nullopt, 1024, std::nullopt, "", false, "Empty reply from server"},
        {"not HTTP", std::string("hello\r\n\r\n"), 1024, std::nullopt, "", false, "HTTP/0.9 when not allowed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server([&](const auto&) { return c.reply; });
        auto request = get(server.url("/"));
        request.maxAnswerBytes = c.cap;

        const auto [answer, error] = http.send(request);

        ASSERT_EQ(answer.has_value(), c.status.has_value());
        if (answer) {
            EXPECT_EQ(answer->status, *c.status);
            EXPECT_EQ(answer->body, c.body);
            EXPECT_EQ(answer->tooLarge, c.tooLarge);
            EXPECT_EQ(error, "");
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << "[" << error << "]";
        }
        EXPECT_EQ(server.requests().size(), 1u);  // a redirect is never followed
    }
}

// Without an answer the error is curl's own description, with what it knows of the failure.
TEST_F(CurlHttpTest, RefusedConnectionGivesNothingAndSaysSo) {
    std::string url;
    int port = 0;
    {
        LoopbackHttpServer gone([](const auto&) { return LoopbackHttpServer::answer(200); });
        url = gone.url("/");
        port = gone.port();
    }
    const auto sent = http.send(get(url));
    EXPECT_FALSE(sent.answer);
    EXPECT_NE(sent.error.find("Failed to connect to 127.0.0.1 port " + std::to_string(port)), std::string::npos)
        << sent.error;
}

TEST_F(CurlHttpTest, AnUntrustedCertificateGivesNothing) {
    LoopbackHttpServer server([](const auto&) { return LoopbackHttpServer::answer(200, "fine"); },
                              LoopbackHttpServer::Mode::selfSignedTls);
    ASSERT_EQ(server.url("/").rfind("https://", 0), 0u);

    const auto sent = http.send(get(server.url("/")));
    EXPECT_FALSE(sent.answer);
    EXPECT_NE(sent.error.find("certificate"), std::string::npos) << sent.error;
    EXPECT_EQ(server.connections(), 1);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CurlHttpTest, TheTimeLimitEndsAWaitForAnAnswer) {
    std::atomic<bool> released = false;
    LoopbackHttpServer server([&](const auto&) -> Answer {
        for (int i = 0; i < 200 && !released; ++i) std::this_thread::sleep_for(50ms);
        return LoopbackHttpServer::answer(200, "late");
    });
    auto request = get(server.url("/"));
    request.timeoutSeconds = 0.3;

    const auto sent = http.send(request);
    EXPECT_FALSE(sent.answer);
    EXPECT_NE(sent.error.find("timed out"), std::string::npos) << sent.error;
    released = true;
}

TEST_F(CurlHttpTest, PlainHttpToAnotherHostIsRefusedWithoutConnecting) {
    // 127.0.0.2 reaches this computer too, but only the named loopback hosts may go unencrypted.
    LoopbackHttpServer server([](const auto&) { return LoopbackHttpServer::answer(200); },
                              LoopbackHttpServer::Mode::plain, "127.0.0.2");

    const auto sent = http.send(get(server.url("/")));
    EXPECT_FALSE(sent.answer);
    EXPECT_EQ(sent.error, "plain http to a host other than this computer");
    EXPECT_EQ(server.connections(), 0);

    // The server was there to be reached all along.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.port());
    ::inet_pton(AF_INET, "127.0.0.2", &address.sin_addr);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

TEST(HttpRefusal, TakesHttpsAnywhereAndPlainHttpOnlyToLoopback) {
    struct Case {
        std::string url;
        std::optional<std::string> refusal;
    };
    const std::vector<Case> cases = {
        {"https://health.example.com/api/health", std::nullopt},
        {"HTTPS://Health.Example.com:8443/api/health", std::nullopt},
        {"http://127.0.0.1:8080/api/health", std::nullopt},
        {"http://[::1]:8080/", std::nullopt},
        {"http://localhost/", std::nullopt},
        {"http://example.com/api/health", "plain http to a host other than this computer"},
        {"http://127.0.0.2/", "plain http to a host other than this computer"},
        {"http://localhost.example.com/", "plain http to a host other than this computer"},
        {"ftp://example.com/", "not https"},
        {"file:///etc/passwd", "not https"},
        {"example.com/api/health", "not a URL"},
        {"", "not a URL"},
        {"https://", "not a URL"},
        {"https://exa mple.com/", "not a URL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(Http::refusal(c.url), c.refusal);
    }
}
