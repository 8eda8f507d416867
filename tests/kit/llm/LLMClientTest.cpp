#include "kit/llm/LLMClient.hpp"

#include "FakeDefaults.hpp"
#include "FakeHttp.hpp"
#include "FakeLog.hpp"
#include "FakeSecretStore.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

const std::string anthropicKey = "sk-ant-api03-TESTKEY";
const std::string otherKey = "ds-TESTKEY-42";

struct Client {
    using Environment = std::map<std::string, std::string>;
    explicit Client(Environment environment = {})
        : client(http, secrets, defaults, std::move(environment), log,
                 {"https://anthropic.test/v1/messages", "https://deepseek.test/chat/completions"}) {}

    std::optional<std::string> ask(const std::string& key) { return client.complete(key, "SYSTEM", "PROMPT", 900); }
    std::string header(std::size_t request, const std::string& name) const {
        const auto sent = http.sent();
        for (const auto& [key, value] : sent.at(request).headers)
            if (key == name) return value;
        return "-";
    }
    bool logHolds(const std::string& text) const { return log.contains(text); }

    FakeHttp http;
    FakeSecretStore secrets;
    FakeDefaults defaults;
    FakeLog log;
    LLMClient client;
};

TEST(LLMClient, TheKeyChoosesTheServiceFormatAndHeaders) {
    Client c;
    ASSERT_TRUE(c.defaults.set("llm.relay", "https://relay.test"));
    c.http.fallback = Http::Answer{200, R"({"content":[{"type":"text","text":"ok"}]})"};

    EXPECT_EQ(c.ask("relay"), "ok");
    auto sent = c.http.sent();
    EXPECT_EQ(sent[0].url, "https://relay.test/v1/messages");
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].headers, (std::vector<std::pair<std::string, std::string>>{{"content-type", "application/json"}}));
    EXPECT_EQ(json::parse(sent[0].body),
              (json{{"model", "claude-haiku-5-5"}, {"max_tokens", 1800}, {"system", "SYSTEM"},
                    {"output_config", {{"effort", "low"}}}, {"messages", {{{"role", "user"}, {"content", "PROMPT"}}}}}));
    EXPECT_EQ(sent[0].timeoutSeconds, 180);
    EXPECT_EQ(sent[0].maxAnswerBytes, 4u << 20);

    EXPECT_EQ(c.ask(anthropicKey), "ok");
    EXPECT_EQ(c.http.sent()[1].url, "https://anthropic.test/v1/messages");
    EXPECT_EQ(c.header(1, "x-api-key"), anthropicKey);
    EXPECT_EQ(c.header(1, "anthropic-version"), "2023-06-01");

    c.http.fallback = Http::Answer{200, R"({"choices":[{"message":{"content":"deep"}}]})"};
    EXPECT_EQ(c.ask(otherKey), "deep");
    sent = c.http.sent();
    EXPECT_EQ(sent[2].url, "https://deepseek.test/chat/completions");
    EXPECT_EQ(c.header(2, "Authorization"), "Bearer " + otherKey);
    EXPECT_EQ(json::parse(sent[2].body),
              (json{{"model", "deepseek-chat"}, {"max_tokens", 900}, {"response_format", {{"type", "json_object"}}},
                    {"messages", {{{"role", "system"}, {"content", "SYSTEM"}}, {{"role", "user"}, {"content", "PROMPT"}}}}}));

    for (const std::string key : {"", "bad key", "bad\r\nX-Injected: 1"}) EXPECT_FALSE(c.ask(key));
    EXPECT_EQ(c.http.sent().size(), 3u);
    EXPECT_FALSE(c.logHolds(anthropicKey));
    EXPECT_FALSE(c.logHolds(otherKey));
}

TEST(LLMClient, WithoutARelayNothingLeaves) {
    Client c;
    EXPECT_FALSE(c.ask("relay"));
    EXPECT_TRUE(c.http.sent().empty());
    EXPECT_TRUE(c.logHolds("RevedOzovez LLM: no relay set"));
    ASSERT_TRUE(c.defaults.set("llm.relay", "http://relay.test"));  // plain http beyond loopback
    EXPECT_FALSE(c.ask("relay"));
    EXPECT_TRUE(c.http.sent().empty());
}

TEST(LLMClient, RepliesThatGiveNoAnswer) {
    struct Case {
        std::string name;
        std::optional<Http::Answer> answer;
        std::string key;
        std::optional<std::string> text;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"429", Http::Answer{429, "{}"}, anthropicKey, std::nullopt, "RevedOzovez LLM: HTTP 429"},
        {"500", Http::Answer{500, "{}"}, anthropicKey, std::nullopt, "RevedOzovez LLM: HTTP 500"},
        {"not JSON", Http::Answer{200, "<html>"}, anthropicKey, std::nullopt, "RevedOzovez LLM: HTTP 200"},
        {"no answer", std::nullopt, anthropicKey, std::nullopt, "RevedOzovez LLM: no answer"},
        {"past the cap", Http::Answer{200, "", true}, anthropicKey, std::nullopt, "RevedOzovez LLM: answer too large"},
        {"a refusal", Http::Answer{200, R"({"stop_reason":"refusal","content":[{"type":"text","text":"x"}]})"},
         anthropicKey, std::nullopt, ""},
        {"mixed blocks",
         Http::Answer{200, R"({"content":[{"type":"thinking","text":"no"},{"type":"text","text":"a"},{"type":"text","text":"b"},{"type":"text","text":3}]})"},
         anthropicKey, "ab", ""},
        {"empty content", Http::Answer{200, R"({"content":[]})"}, anthropicKey, "", ""},
        {"content not blocks", Http::Answer{200, R"({"content":"text"})"}, anthropicKey, std::nullopt, ""},
        {"empty choices", Http::Answer{200, R"({"choices":[]})"}, otherKey, "", ""},
        {"content not text", Http::Answer{200, R"({"choices":[{"message":{"content":5}}]})"}, otherKey, "", ""},
    };
    for (const auto& c : cases) {
        Client client;
        client.http.queue(c.answer);
        EXPECT_EQ(client.ask(c.key), c.text) << c.name;
        if (!c.logged.empty()) {
            EXPECT_TRUE(client.logHolds(c.logged)) << c.name;
        }
        EXPECT_FALSE(client.logHolds(anthropicKey)) << c.name;
    }
}

TEST(LLMClient, ASendThatFailedIsLoggedWithTheTransportsDescription) {
    Client client;
    client.http.fail("Could not resolve host: relay.test");
    EXPECT_FALSE(client.ask(anthropicKey));
    EXPECT_TRUE(client.logHolds("RevedOzovez LLM: Could not resolve host: relay.test"));
    EXPECT_FALSE(client.logHolds(anthropicKey));
}

TEST(LLMClient, KeyLookupPrefersTheStoredKeyAndSendsTheEnvironmentsOnlyToAnthropic) {
    Client neither;
    EXPECT_EQ(neither.client.llmKey(), "relay");

    Client both(Client::Environment{{"ANTHROPIC_API_KEY", "sk-ant-from-env"}});
    both.client.setAPIKey("  " + otherKey + "\n");
    EXPECT_EQ(both.client.llmKey(), otherKey);  // stored, trimmed, and it wins
    both.client.setAPIKey("");
    EXPECT_FALSE(both.secrets.read(LLMClient::keyAccount));
    EXPECT_EQ(both.client.llmKey(), "sk-ant-from-env");

    Client foreign(Client::Environment{{"ANTHROPIC_API_KEY", otherKey}});
    EXPECT_EQ(foreign.client.llmKey(), "relay");
    EXPECT_TRUE(foreign.logHolds("ANTHROPIC_API_KEY is not an Anthropic key"));
    EXPECT_FALSE(foreign.logHolds(otherKey));

    Client injected;
    injected.client.setAPIKey("sk-ant-a b");
    EXPECT_FALSE(injected.secrets.read(LLMClient::keyAccount));
    ASSERT_TRUE(injected.secrets.write(LLMClient::keyAccount, "sk-ant-x\r\nEvil: 1"));
    EXPECT_EQ(injected.client.llmKey(), "relay");
    EXPECT_FALSE(injected.logHolds("sk-ant-x"));
}

}  // namespace
