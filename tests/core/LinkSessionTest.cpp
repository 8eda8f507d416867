#include "core/link/LinkSession.hpp"

#include "FakeClock.hpp"
#include "FakeLog.hpp"
#include "kit/store/Store.hpp"
#include "kit/text/Text.hpp"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

Store::Bytes bytes(const std::string& text) {
    return Store::Bytes(text.begin(), text.end());
}

class LinkSessionTest : public ::testing::Test {
protected:
    // Puts "Item" rows named "item|1" … "item|count" (sequence numbers 1 … count).
    void putItems(int count) {
        std::vector<Store::OutboxItem> items;
        for (int i = 1; i <= count; ++i) items.push_back({"item|" + std::to_string(i), "Item", bytes("sealed " + std::to_string(i))});
        ASSERT_TRUE(store.outboxPut(items));
    }

    json hello(const SymmetricKey& sealingKey) {
        return {{"op", "hello"}, {"b", Text::base64(*Box::seal(session.nonce(), sealingKey))}};
    }

    void authenticate() {
        auto outcome = session.handle(hello(key), key, store);
        ASSERT_EQ(outcome.effect, LinkEffect::joined);
    }

    LinkSession::Outcome ask(const json& message) { return session.handle(message, key, store); }

    FakeLog log;
    FakeClock clock;
    Store store{":memory:", log, clock};
    SymmetricKey key = SymmetricKey::random();
    LinkSession session;
};

TEST_F(LinkSessionTest, ChallengeCarriesTheFreshNonce) {
    EXPECT_EQ(session.nonce().size(), 32u);
    EXPECT_NE(session.nonce(), LinkSession().nonce());
    EXPECT_EQ(session.challenge(), json({{"op", "challenge"}, {"n", Text::base64(session.nonce())}}));
    EXPECT_FALSE(session.authed());
}

TEST_F(LinkSessionTest, ValidHelloJoins) {
    auto outcome = ask(hello(key));
    EXPECT_EQ(outcome.effect, LinkEffect::joined);
    EXPECT_EQ(outcome.reply, json({{"op", "ok"}}));
    EXPECT_TRUE(session.authed());
}

TEST_F(LinkSessionTest, EverythingButAValidHelloClosesWithoutReply) {
    const auto otherKey = SymmetricKey::random();
    const std::string sealedOtherText = Text::base64(*Box::seal("not the nonce", key));
    const std::vector<std::pair<std::string, json>> cases = {
        {"changes first", {{"op", "changes"}}},
        {"no op", {{"b", "AAAA"}}},
        {"op not a text", {{"op", 1}}},
        {"no proof", {{"op", "hello"}}},
        {"proof not a text", {{"op", "hello"}, {"b", 5}}},
        {"proof not base64", {{"op", "hello"}, {"b", "%%%"}}},
        {"proof too short", {{"op", "hello"}, {"b", Text::base64(std::string(27, 'x'))}}},
        {"sealed with another key", hello(otherKey)},
        {"another plaintext", {{"op", "hello"}, {"b", sealedOtherText}}},
    };
    for (const auto& [name, message] : cases) {
        auto outcome = ask(message);
        EXPECT_EQ(outcome.effect, LinkEffect::close) << name;
        EXPECT_FALSE(outcome.reply) << name;
        EXPECT_FALSE(session.authed()) << name;
    }
}

TEST_F(LinkSessionTest, HelloWithoutAKeyCloses) {
    auto outcome = session.handle(hello(key), std::nullopt, store);
    EXPECT_EQ(outcome.effect, LinkEffect::close);
    EXPECT_FALSE(outcome.reply);
}

TEST_F(LinkSessionTest, AfterJoiningUnknownOpsAndASecondHelloAreAnswered) {
    authenticate();
    for (const json& message : {json{{"op", "hello"}, {"id", "x"}}, json{{"op", "fly"}, {"id", "x"}}, json{{"id", "x"}}}) {
        auto outcome = ask(message);
        EXPECT_EQ(outcome.effect, LinkEffect::none);
        EXPECT_EQ(outcome.reply, json({{"id", "x"}, {"error", "unknown op"}})) << message;
    }
}

TEST_F(LinkSessionTest, TokensReadAsDecimalPositions) {
    authenticate();
    putItems(8);
    struct Case {
        std::string name;
        std::optional<json> token;
        std::string firstItem;  // empty: no item listed
        std::string replyToken;
        bool reset;
    };
    const std::vector<Case> cases = {
        {"absent", std::nullopt, "item|1", "8", false},
        {"decimal", "5", "item|6", "8", false},
        {"plus sign", "+3", "item|4", "8", false},
        {"negative", "-1", "item|1", "8", false},
        {"not a number", "abc", "item|1", "8", false},
        {"a JSON number", 5, "item|1", "8", false},
        {"empty", "", "item|1", "8", false},
        {"sign only", "+", "item|1", "8", false},
        {"two signs", "+-3", "item|1", "8", false},
        {"spaces", " 3", "item|1", "8", false},
        {"beyond 64 bits", "99999999999999999999", "item|1", "8", false},
        {"at the end", "8", "", "8", false},
        {"beyond the outbox", "9", "item|1", "8", true},
    };
    for (const auto& c : cases) {
        json request = {{"op", "changes"}, {"id", 1}};
        if (c.token) request["token"] = *c.token;
        auto outcome = ask(request);
        ASSERT_TRUE(outcome.reply) << c.name;
        const json& reply = *outcome.reply;
        EXPECT_EQ(outcome.effect, LinkEffect::none);
        EXPECT_EQ(reply["id"], 1) << c.name;
        EXPECT_EQ(reply["token"], c.replyToken) << c.name;
        EXPECT_EQ(reply["reset"], c.reset) << c.name;
        EXPECT_EQ(reply["more"], false) << c.name;
        if (c.firstItem.empty())
            EXPECT_TRUE(reply["items"].empty()) << c.name;
        else
            EXPECT_EQ(reply["items"][0]["name"], c.firstItem) << c.name;
    }
}

TEST_F(LinkSessionTest, ItemsCarryTheStoredBytesInSequenceOrder) {
    authenticate();
    putItems(2);
    ASSERT_TRUE(store.outboxPut({{"f_1", "Frame", bytes("image")}, {"item|1", "Item", bytes("again")}}));
    auto reply = *ask({{"op", "changes"}}).reply;
    EXPECT_EQ(reply, json({{"id", nullptr},
                           {"items", {{{"name", "item|2"}, {"b", Text::base64("sealed 2")}},
                                      {{"name", "item|1"}, {"b", Text::base64("again")}}}},
                           {"token", "4"},
                           {"reset", false},
                           {"more", false}}));
}

TEST_F(LinkSessionTest, EmptyOutboxAndATokenAfterAClear) {
    authenticate();
    EXPECT_EQ(*ask({{"op", "changes"}, {"token", "0"}}).reply,
              json({{"id", nullptr}, {"items", json::array()}, {"token", "0"}, {"reset", false}, {"more", false}}));
    EXPECT_EQ((*ask({{"op", "changes"}, {"token", "3"}}).reply)["reset"], true);
    EXPECT_EQ((*ask({{"op", "changes"}, {"token", "3"}}).reply)["token"], "0");
}

TEST_F(LinkSessionTest, ExactlyFiveHundredItemsSayMore) {
    authenticate();
    putItems(500);
    auto first = *ask({{"op", "changes"}}).reply;
    EXPECT_EQ(first["items"].size(), 500u);
    EXPECT_EQ(first["more"], true);
    EXPECT_EQ(first["token"], "500");
    auto second = *ask({{"op", "changes"}, {"token", first["token"]}}).reply;
    EXPECT_TRUE(second["items"].empty());
    EXPECT_EQ(second["more"], false);

    putItems(1);  // "item|1" again, now sequence 501
    auto third = *ask({{"op", "changes"}, {"token", "500"}}).reply;
    ASSERT_EQ(third["items"].size(), 1u);
    EXPECT_EQ(third["items"][0]["name"], "item|1");
    EXPECT_EQ(third["token"], "501");
}

TEST_F(LinkSessionTest, FramesByName) {
    authenticate();
    ASSERT_TRUE(store.outboxPut({{"f_abc", "Frame", bytes("jpeg")}, {"icon_org.gnome.Terminal", "Frame", bytes("png")}}));
    struct Case {
        json request;
        json reply;
    };
    const std::vector<Case> cases = {
        {{{"op", "frame"}, {"name", "f_abc"}, {"id", 3}}, {{"id", 3}, {"b", Text::base64("jpeg")}}},
        {{{"op", "frame"}, {"name", "icon_org.gnome.Terminal"}, {"id", {1, 2}}},
         {{"id", {1, 2}}, {"b", Text::base64("png")}}},
        {{{"op", "frame"}, {"name", "f_missing"}, {"id", 3}}, {{"id", 3}, {"b", nullptr}}},
        {{{"op", "frame"}, {"name", "f_abc"}}, {{"id", nullptr}, {"b", Text::base64("jpeg")}}},
        {{{"op", "frame"}, {"id", 3}}, {{"id", 3}, {"b", nullptr}}},
        {{{"op", "frame"}, {"name", 5}, {"id", 3}}, {{"id", 3}, {"b", nullptr}}},
    };
    for (const auto& c : cases) {
        auto outcome = ask(c.request);
        EXPECT_EQ(outcome.effect, LinkEffect::none);
        EXPECT_EQ(outcome.reply, c.reply) << c.request;
    }
}

TEST_F(LinkSessionTest, UnpairIsAnsweredThenReported) {
    authenticate();
    auto outcome = ask({{"op", "unpair"}, {"id", 7}});
    EXPECT_EQ(outcome.effect, LinkEffect::unpair);
    EXPECT_EQ(outcome.reply, json({{"id", 7}, {"ok", true}}));
    EXPECT_TRUE(session.authed());
}

TEST(LinkSessionDecode, TakesOnlyObjectsOfBoundedDepth) {
    const std::string deep = std::string(300'000, '[') + std::string(300'000, ']');
    struct Case {
        std::string text;
        bool taken;
    };
    for (const Case& c : {Case{R"({"op":"changes","id":1})", true}, Case{"", false}, Case{"[1]", false},
                          Case{"{\"op\":", false}, Case{R"({"op":"frame","id":)" + deep + "}", false}}) {
        auto message = LinkSession::decode(c.text);
        EXPECT_EQ(message.has_value(), c.taken) << c.text.substr(0, 40);
        if (message) {
            EXPECT_EQ(json(*message), json::parse(c.text));  // a copy is safe to make
        }
    }
}

}  // namespace
