// The link over real TLS on loopback, with the independent Python phone as its peer.
#include "core/link/Link.hpp"
#include "core/outbox/Deflate.hpp"

#include "FakeClock.hpp"
#include "FakeLog.hpp"
#include "FakeSecretStore.hpp"
#include "PhonePeer.hpp"
#include "SocketPeer.hpp"
#include "TempDir.hpp"
#include "WaitUntil.hpp"
#include "kit/store/Store.hpp"
#include "kit/text/Text.hpp"
#include "platform/process/SpawnProcessRunner.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <sys/stat.h>

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

Store::Bytes bytes(const std::string& text) {
    return Store::Bytes(text.begin(), text.end());
}

class LinkEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(supportDir);
        fs::create_directories(tempDir);
    }

    LinkPlatform platform() { return {runner, secrets, log, supportDir, tempDir}; }

    // A started link on a free loopback-reachable port with the pairing key set.
    std::unique_ptr<Link> startLink(LinkLimits limits = {}) {
        auto link = std::make_unique<Link>(store, 0, platform(), limits);
        link->setOnEffect([this](LinkEffect effect) {
            std::lock_guard lock(mutex);
            effects.push_back(effect);
        });
        link->start();
        EXPECT_EQ(link->error(), std::nullopt);
        link->setKey(key);
        return link;
    }

    std::string payload(const Link& link) { return link.qr(Text::base64(key.bytes())).value(); }

    std::vector<LinkEffect> seenEffects() {
        std::lock_guard lock(mutex);
        return effects;
    }

    std::string sealedItem(const json& value) { return *Box::seal(*Deflate::raw(value.dump()), key); }

    TempDir dir;
    std::string supportDir = dir.file("support");
    std::string tempDir = dir.file("tmp");
    SpawnProcessRunner runner;
    FakeSecretStore secrets;
    FakeLog log;
    FakeClock clock;
    Store store{":memory:", log, clock};
    SymmetricKey key = SymmetricKey::random();
    std::mutex mutex;
    std::vector<LinkEffect> effects;
};

TEST_F(LinkEndToEndTest, PhonePairsPagesEveryItemAndFetchesFrames) {
    std::vector<Store::OutboxItem> rows;
    for (int i = 1; i <= 1200; ++i)
        rows.push_back({"event|" + std::to_string(i), "Item", bytes(sealedItem({{"id", i}, {"title", "step " + std::to_string(i)}}))});
    rows.push_back({"f_7", "Frame", bytes(*Box::seal("\xFF\xD8 jpeg bytes", key))});
    ASSERT_TRUE(store.outboxPut(rows));
    auto link = startLink();
    EXPECT_TRUE(log.contains("RevedOzovez link: wss listening on :" + std::to_string(link->port())));

    PhonePeer phone;
    ASSERT_EQ(phone.pair(payload(*link)), json({{"ok", true}}));
    EXPECT_TRUE(waitUntil([&] { return link->connected() == 1; }));
    EXPECT_EQ(seenEffects(), std::vector<LinkEffect>{LinkEffect::joined});

    auto synced = phone.ask({{"do", "sync"}});
    ASSERT_FALSE(synced.contains("error")) << synced;
    EXPECT_EQ(synced["pages"], 3);
    EXPECT_EQ(synced["token"], "1200");
    EXPECT_EQ(synced["reset"], false);
    ASSERT_EQ(synced["items"].size(), 1200u);
    for (int i = 1; i <= 1200; ++i) {
        const auto& item = synced["items"][i - 1];
        ASSERT_EQ(item["name"], "event|" + std::to_string(i));
        ASSERT_EQ(item["value"], json({{"id", i}, {"title", "step " + std::to_string(i)}}));
    }

    EXPECT_EQ(phone.ask({{"do", "frame"}, {"name", "f_7"}}), json({{"bytes", Text::base64("\xFF\xD8 jpeg bytes")}}));
    EXPECT_EQ(phone.ask({{"do", "frame"}, {"name", "f_8"}}), json({{"bytes", nullptr}}));

    // The next sync from the phone's token brings only what was queued since.
    ASSERT_TRUE(store.outboxPut({{"session|s1", "Item", bytes(sealedItem({{"title", "s1"}}))}}));
    auto next = phone.ask({{"do", "sync"}, {"token", "1200"}});
    ASSERT_EQ(next["items"].size(), 1u);
    EXPECT_EQ(next["items"][0], json({{"name", "session|s1"}, {"value", {{"title", "s1"}}}}));
    EXPECT_EQ(next["token"], "1202");
}

TEST_F(LinkEndToEndTest, PushesReachEveryAuthenticatedPhone) {
    auto link = startLink();
    PhonePeer first, second;
    ASSERT_EQ(first.pair(payload(*link)), json({{"ok", true}}));
    ASSERT_EQ(second.pair(payload(*link)), json({{"ok", true}}));
    ASSERT_TRUE(waitUntil([&] { return link->connected() == 2; }));

    const json note = {{"kind", "finished"}, {"title", "claude-code"}, {"body", "Tests pass"}, {"session", "s1"}};
    link->broadcast({{"op", "changed"}});
    link->broadcast({{"op", "note"}, {"n", Text::base64(*Box::seal(note.dump(), key))}});
    for (PhonePeer* phone : {&first, &second}) {
        EXPECT_EQ(phone->ask({{"do", "push"}}), json({{"push", {{"op", "changed"}}}}));
        auto pushed = phone->ask({{"do", "push"}});
        EXPECT_EQ(pushed["push"]["op"], "note");
        EXPECT_EQ(pushed["push"]["note"], note);
    }
}

TEST_F(LinkEndToEndTest, UnpairIsAnsweredFirstAndTheKeyWriteDropsThePhone) {
    auto link = startLink();
    PhonePeer phone;
    ASSERT_EQ(phone.pair(payload(*link)), json({{"ok", true}}));
    EXPECT_EQ(phone.ask({{"do", "unpair"}, {"id", 7}}), json({{"reply", {{"id", 7}, {"ok", true}}}}));
    ASSERT_TRUE(waitUntil([&] { return seenEffects().size() == 2; }));
    EXPECT_EQ(seenEffects()[1], LinkEffect::unpair);

    // Still open until the pairing is removed.
    EXPECT_EQ(phone.ask({{"do", "request"}, {"message", {{"op", "hello"}, {"id", 1}}}}),
              json({{"reply", {{"id", 1}, {"error", "unknown op"}}}}));
    EXPECT_EQ(link->connected(), 1);
    link->setKey(std::nullopt);
    EXPECT_EQ(phone.ask({{"do", "closed"}}), json({{"closed", true}, {"messages", json::array()}}));
    EXPECT_EQ(link->connected(), 0);

    PhonePeer again;
    EXPECT_EQ(again.pair(payload(*link))["closed"], true);  // no key: the hello is refused
}

// A phone's listing waits for the store while a back-fill's transaction holds it: the link's
// thread waits with it, and its phones and error are still told at once, as the status asks.
TEST_F(LinkEndToEndTest, WhileAPhonesRequestWaitsForTheStoreItsPhonesAreToldAtOnce) {
    auto link = startLink();
    PhonePeer phone;
    ASSERT_EQ(phone.pair(payload(*link)), json({{"ok", true}}));
    ASSERT_TRUE(waitUntil([&] { return link->connected() == 1; }));
    Signal held, release;
    std::thread holder([&] {
        (void)store.transaction([&] {
            held.notify();
            (void)release.waitFor(1, loadedWait);
        });
    });
    ASSERT_TRUE(held.waitFor(1));
    json synced;
    std::thread syncing([&] { synced = phone.ask({{"do", "sync"}}); });
    EXPECT_TRUE(waitUntil([&] { return store.othersWaiting(); })) << "the phone's listing never asked the store";
    auto told = std::async(std::launch::async, [&] { return std::pair(link->connected(), link->error()); });
    const bool answered = told.wait_for(loadedWait) == std::future_status::ready;
    release.notify();
    holder.join();
    syncing.join();
    ASSERT_TRUE(answered) << "the phones were told only once the store was free";
    EXPECT_EQ(told.get(), std::pair(1, std::optional<std::string>()));
    EXPECT_FALSE(synced.contains("error")) << synced;
}

TEST_F(LinkEndToEndTest, AKeyWriteDropsEveryPhoneEvenWithTheSameKey) {
    auto link = startLink();
    PhonePeer first, second;
    ASSERT_EQ(first.pair(payload(*link)), json({{"ok", true}}));
    ASSERT_EQ(second.pair(payload(*link)), json({{"ok", true}}));
    ASSERT_TRUE(waitUntil([&] { return link->connected() == 2; }));
    link->setKey(key);
    EXPECT_EQ(link->connected(), 0);
    EXPECT_EQ(first.ask({{"do", "closed"}})["closed"], true);
    EXPECT_EQ(second.ask({{"do", "closed"}})["closed"], true);
    PhonePeer third;
    EXPECT_EQ(third.pair(payload(*link)), json({{"ok", true}}));
}

TEST_F(LinkEndToEndTest, BadFirstMessagesCloseWithoutAReply) {
    auto link = startLink();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"changes first", R"({"op":"changes"})"},
        {"not JSON", "hello?"},
        {"empty message", ""},
        {"not an object", "[1,2]"},
        {"too long before the proof", std::string(100'000, ' ') + "{}"},
    };
    for (const auto& [name, text] : cases) {
        PhonePeer phone;
        ASSERT_EQ(phone.ask({{"do", "connect"}, {"payload", payload(*link)}, {"host", "127.0.0.1"}}), json({{"ok", true}}))
            << name;
        phone.ask({{"do", "send"}, {"text", text}});
        EXPECT_EQ(phone.ask({{"do", "closed"}}), json({{"closed", true}, {"messages", json::array()}})) << name;
    }

    PhonePeer wrongKey;
    EXPECT_EQ(wrongKey.pair(payload(*link), Text::base64(SymmetricKey::random().bytes()))["closed"], true);
    EXPECT_EQ(link->connected(), 0);
    EXPECT_EQ(seenEffects(), std::vector<LinkEffect>{});
}

TEST_F(LinkEndToEndTest, ASilentConnectionIsClosedAtTheDeadlineAndAnAuthenticatedOneStays) {
    auto link = startLink({.auth = 1500ms});
    PhonePeer silent, paired;
    ASSERT_EQ(silent.ask({{"do", "connect"}, {"payload", payload(*link)}, {"host", "127.0.0.1"}}), json({{"ok", true}}));
    ASSERT_EQ(paired.pair(payload(*link)), json({{"ok", true}}));
    EXPECT_EQ(silent.ask({{"do", "closed"}, {"timeout", 30}}), json({{"closed", true}, {"messages", json::array()}}));
    auto reply = paired.ask({{"do", "request"}, {"message", {{"op", "changes"}, {"id", 1}}}});
    EXPECT_EQ(reply["reply"]["token"], "0");
    EXPECT_EQ(link->connected(), 1);
}

TEST_F(LinkEndToEndTest, APhoneThatStopsReadingIsClosedAndHoldsNoOtherUp) {
    std::vector<Store::OutboxItem> rows;
    for (int i = 1; i <= 100; ++i) rows.push_back({"event|" + std::to_string(i), "Item", bytes(std::string(700, 'x'))});
    ASSERT_TRUE(store.outboxPut(rows));
    struct Case {
        std::string name;
        LinkLimits limits;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"too much waiting", {.sendQueueBytes = 256 * 1024}, "RevedOzovez link: a phone stopped reading ("},
        {"a write that takes too long", {.sendQueueBytes = std::size_t(1) << 30, .write = 1000ms},
         "RevedOzovez link: a phone did not take a message in 1000 ms; closed its connection"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        auto link = startLink(c.limits);
        PhonePeer stuck, reading;
        ASSERT_EQ(stuck.pair(payload(*link)), json({{"ok", true}}));
        ASSERT_EQ(reading.pair(payload(*link)), json({{"ok", true}}));
        ASSERT_TRUE(waitUntil([&] { return link->connected() == 2; }));

        // Each request brings a page of about 100 KB that the stuck phone never reads.
        const json stalled = stuck.ask({{"do", "stall"}, {"message", {{"op", "changes"}}}, {"count", 400}});
        ASSERT_TRUE(stalled.contains("sent")) << stalled;
        EXPECT_EQ(reading.ask({{"do", "sync"}, {"open", false}})["items"].size(), 100u);
        EXPECT_TRUE(waitUntil([&] { return link->connected() == 1; }));
        EXPECT_TRUE(log.contains(c.logged)) << c.name;
        link->broadcast({{"op", "changed"}});
        EXPECT_EQ(reading.ask({{"do", "push"}}), json({{"push", {{"op", "changed"}}}}));
        EXPECT_EQ(reading.ask({{"do", "sync"}, {"open", false}})["items"].size(), 100u);
    }
}

TEST_F(LinkEndToEndTest, OnlyTls12AndLaterAreAccepted) {
    auto link = startLink();
    PhonePeer phone;
    auto probe = [&](const std::string& version) {
        return phone.ask({{"do", "probe"}, {"host", "127.0.0.1"}, {"port", link->port()}, {"version", version}});
    };
    auto old = probe("1.1");
    EXPECT_EQ(old["connected"], false) << old;
    EXPECT_EQ(old["server_refused"], true) << old;
    EXPECT_EQ(probe("1.2"), json({{"connected", true}, {"version", "TLSv1.2"}}));
    EXPECT_EQ(probe("1.3"), json({{"connected", true}, {"version", "TLSv1.3"}}));
}

TEST_F(LinkEndToEndTest, TheIdentityIsPrivateAndKeptAcrossStarts) {
    std::string first;
    {
        auto link = startLink();
        first = link->fingerprint();
        EXPECT_EQ(first.size(), 44u);
    }
    struct stat info{};
    ASSERT_EQ(::stat((supportDir + "/tls.p12").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    auto again = startLink();
    EXPECT_EQ(again->fingerprint(), first);
    PhonePeer phone;  // pins the certificate by the payload's fingerprint, here over IPv6
    EXPECT_EQ(phone.ask({{"do", "connect"}, {"payload", payload(*again)}, {"host", "::1"}}), json({{"ok", true}}));
    EXPECT_EQ(phone.ask({{"do", "hello"}}), json({{"ok", true}}));

    json otherCertificate = json::parse(payload(*again));
    otherCertificate["c"] = Text::base64(std::string(32, 'x'));
    PhonePeer pinned;
    auto refused = pinned.ask({{"do", "connect"}, {"payload", otherCertificate.dump()}, {"host", "127.0.0.1"}});
    EXPECT_NE(refused.value("error", "").find("fingerprint does not match"), std::string::npos) << refused;
}

// As when a copy giving way to this one still holds the port: the link listens once it is free.
TEST_F(LinkEndToEndTest, APortInUseLeavesTheLinkIdleWithTheErrorUntilItIsFree) {
    auto link = startLink();
    LinkLimits limits;
    limits.listenRetry = std::chrono::milliseconds(100);
    Link second(store, link->port(), platform(), limits);
    second.start();
    ASSERT_TRUE(second.error());
    EXPECT_EQ(*second.error(), "Address already in use; trying again until it is free");
    EXPECT_TRUE(log.contains("RevedOzovez link: " + *second.error()));
    EXPECT_EQ(second.port(), link->port());

    const auto port = link->port();
    link.reset();
    EXPECT_TRUE(waitUntil([&] { return !second.error(); }));
    EXPECT_EQ(log.count("RevedOzovez link: Address already in use; trying again until it is free"), 1u);
    EXPECT_EQ(log.count("RevedOzovez link: wss listening on :" + std::to_string(port)), 2u);
    second.setKey(key);
    PhonePeer phone;
    EXPECT_EQ(phone.pair(payload(second)), json({{"ok", true}}));
}

}  // namespace
