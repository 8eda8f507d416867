#include "kit/llm/LLMClient.hpp"

#include "FakeDefaults.hpp"
#include "FakeLog.hpp"
#include "FakeSecretStore.hpp"
#include "LoopbackHttpServer.hpp"
#include "platform/net/CurlHttp.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

using Reply = std::optional<std::string>;
using Mode = LoopbackHttpServer::Mode;

const std::string anthropicKey = "sk-ant-api03-LOOPBACKKEY";
const std::string okReply = R"({"content":[{"type":"text","text":"ok"}]})";

// The real HTTP layer with a shorter time limit, so that a silent server costs little.
class ShortLimitHttp final : public Http {
public:
    explicit ShortLimitHttp(double seconds) : seconds_(seconds) {}

    Sent send(const Request& request) override {
        Request shorter = request;
        shorter.timeoutSeconds = std::min(request.timeoutSeconds, seconds_);
        return http_.send(shorter);
    }

private:
    double seconds_;
    CurlHttp http_;
};

// A client whose services are all on one loopback server.
struct Wired {
    explicit Wired(const LoopbackHttpServer& server, double timeLimit = 30)
        : http(timeLimit),
          client(http, secrets, defaults, {}, log, {server.url("/v1/messages"), server.url("/chat/completions")}) {
        EXPECT_TRUE(defaults.set("llm.relay", server.url("")));
    }

    ShortLimitHttp http;
    FakeSecretStore secrets;
    FakeDefaults defaults;
    FakeLog log;
    LLMClient client;
};

class LLMClientLoopbackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CurlHttp::globalInit(); }
};

}  // namespace

TEST_F(LLMClientLoopbackTest, SendsEachServiceItsPathHeadersAndBody) {
    LoopbackHttpServer server([](const auto&) { return LoopbackHttpServer::answer(200, okReply); });
    Wired s(server);

    EXPECT_EQ(s.client.complete("relay", "SYSTEM", "PROMPT", 900), "ok");
    EXPECT_EQ(s.client.complete(anthropicKey, "SYSTEM", "PROMPT", 900), "ok");

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& request : seen) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/v1/messages");
        EXPECT_EQ(request.headers.at("content-type"), "application/json");
        EXPECT_EQ(nlohmann::json::parse(request.body).at("max_tokens"), 1800);
    }
    EXPECT_FALSE(seen[0].headers.contains("x-api-key"));
    EXPECT_FALSE(seen[0].headers.contains("authorization"));
    EXPECT_EQ(seen[1].headers.at("x-api-key"), anthropicKey);
    EXPECT_EQ(seen[1].headers.at("anthropic-version"), "2023-06-01");
    EXPECT_FALSE(s.log.contains(anthropicKey));
}

TEST_F(LLMClientLoopbackTest, AnswersThatAreNotTakenGiveNothingAndALogLine) {
    std::atomic<bool> released = false;
    struct Case {
        std::string name;
        Mode mode;
        std::function<Reply()> reply;
        std::string logged;
        std::size_t requests;
        double timeLimit = 30;
    };
    // Without an answer the line carries the transport's own description.
    const std::vector<Case> cases = {
        {"a redirect is not followed", Mode::plain,
         [] { return LoopbackHttpServer::answer(302, "", "Location: /elsewhere\r\n"); }, "RevedOzovez LLM: HTTP 302", 1},
        {"a self-signed certificate", Mode::selfSignedTls, [] { return LoopbackHttpServer::answer(200, okReply); },
         "RevedOzovez LLM: SSL certificate problem: self-signed certificate", 0},
        // Answers well, but only once the client has long stopped waiting.
        {"a silent server", Mode::plain,
         [&] {
             for (int i = 0; i < 200 && !released; ++i) std::this_thread::sleep_for(50ms);
             return LoopbackHttpServer::answer(200, okReply);
         },
         "RevedOzovez LLM: Operation timed out after ", 1, 1.0},
        {"a 5 MiB body", Mode::plain,
         [] {
             const std::string text(5 << 20, 'x');
             return LoopbackHttpServer::answer(200, R"({"content":[{"type":"text","text":")" + text + R"("}]})");
         },
         "RevedOzovez LLM: answer too large", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        released = false;
        LoopbackHttpServer server([&](const auto&) { return c.reply(); }, c.mode);
        Wired s(server, c.timeLimit);

        EXPECT_FALSE(s.client.complete(anthropicKey, "SYSTEM", "PROMPT", 900));
        released = true;

        EXPECT_TRUE(s.log.contains(c.logged)) << ::testing::PrintToString(s.log.lines());
        EXPECT_FALSE(s.log.contains(anthropicKey));
        ASSERT_TRUE(server.waitForRequests(c.requests, 10s));  // the silent one is recorded once it answers
        const auto seen = server.requests();
        ASSERT_EQ(seen.size(), c.requests);
        for (const auto& request : seen) EXPECT_EQ(request.target, "/v1/messages");
        EXPECT_EQ(server.connections(), 1);
    }
}
