// The outbox feeding the real link, with the independent Python phone pulling what it queued.
#include "core/link/Link.hpp"
#include "core/outbox/Outbox.hpp"

#include "FakeClock.hpp"
#include "FakeIconProvider.hpp"
#include "FakeLog.hpp"
#include "FakeProcessRunner.hpp"
#include "FakeSecretStore.hpp"
#include "PhonePeer.hpp"
#include "TempDir.hpp"
#include "kit/store/Store.hpp"
#include "kit/text/Text.hpp"
#include "kit/time/LocalCalendar.hpp"
#include "platform/process/SerialQueue.hpp"
#include "platform/process/SpawnProcessRunner.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr std::int64_t nowMs = 1'773'000'000'000;  // 2026-03-08T20:00:00Z

class OutboxEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(supportDir);
        std::filesystem::create_directories(tempDir);
        outbox.observe([this] { link->broadcast({{"op", "changed"}}); },
                       [this](const std::string& note) { link->broadcast({{"op", "note"}, {"n", Text::base64(note)}}); });
        link->setOnEffect([this](LinkEffect effect) {
            if (effect == LinkEffect::joined) outbox.joined();
            outbox.tick();
        });
        link->start();
        ASSERT_EQ(link->error(), std::nullopt);
    }

    // Nothing of the outbox may run once the test's objects go: no more pushes, then no more
    // effects, then an empty queue.
    void TearDown() override {
        outbox.observe({}, {});
        drain();
        link.reset();
        drain();
    }
    void drain() {
        std::promise<void> drained;
        queue.post([&] { drained.set_value(); });
        drained.get_future().wait();
    }

    // Runs an outbox operation and waits for it, as the daemon awaits the outbox.
    void await(const std::function<void(Outbox::Done)>& operation) {
        std::promise<void> done;
        operation([&] { done.set_value(); });
        ASSERT_EQ(done.get_future().wait_for(30s), std::future_status::ready);
    }
    LocalPairing pair() {
        std::promise<std::optional<LocalPairing>> made;
        outbox.pair([&](std::optional<LocalPairing> pairing) { made.set_value(pairing); });
        return made.get_future().get().value();
    }
    Event add(const std::string& session, int n) {
        Event e(Time::string(double(nowMs - 500'000 + n * 1000)), "claude-code", session, "tool", "ok",
                "step " + std::to_string(n), Src{"cc-jsonl", "r" + std::to_string(n)});
        EXPECT_TRUE(store.upsert(e));
        e.id = eventID(e.ts, e.sourceKey());
        return e;
    }

    TempDir dir;
    std::string supportDir = dir.file("support");
    std::string tempDir = dir.file("tmp");
    FakeLog log;
    FakeClock clock{nowMs};
    Store store{":memory:", log, clock};
    LocalCalendar calendar{clock, "UTC", "en_US"};
    SerialQueue queue{"outbox-test"};
    FakeSecretStore secrets;
    SpawnProcessRunner runner;
    FakeProcessRunner git;
    FakeIconProvider icons;
    Outbox outbox{store, OutboxPlatform{queue, secrets, clock, calendar, log, git, icons, dir.path(), {}}};
    std::unique_ptr<Link> link = std::make_unique<Link>(store, 0, LinkPlatform{runner, secrets, log, supportDir, tempDir});
};

TEST_F(OutboxEndToEndTest, ThePhoneOpensAnEventItemForEveryStoredEvent) {
    for (int n = 0; n < 400; ++n) add("s" + std::to_string(n % 3), n);
    const LocalPairing pairing = pair();
    link->setKey(SymmetricKey::fromBytes(*Text::fromBase64(pairing.key)));
    await([&](Outbox::Done done) { outbox.tick(done); });

    PhonePeer phone;
    ASSERT_EQ(phone.pair(link->qr(pairing.key).value()), json({{"ok", true}}));
    const json synced = phone.ask({{"do", "sync"}});
    ASSERT_FALSE(synced.contains("error")) << synced;

    std::map<std::string, json> items;
    for (const auto& item : synced["items"]) items[item["name"].get<std::string>()] = item["value"];
    const auto stored = store.changes(-1, 1000).events;
    ASSERT_EQ(stored.size(), 400u);
    for (const auto& [seq, event] : stored) {
        const auto found = items.find("event|" + event.id);
        ASSERT_NE(found, items.end()) << event.id;
        EXPECT_EQ(found->second["id"], event.id);
        EXPECT_EQ(found->second["title"], *event.title);
        EXPECT_FALSE(found->second.contains("src"));
    }
    for (const char* session : {"s0", "s1", "s2"}) EXPECT_EQ(items["session|" + std::string(session)]["id"], session);
    EXPECT_EQ(items["git|2026-03-08"]["day"], "2026-03-08");

    // The phone joined: the pairing is marked so, and a finished turn reaches it as a note.
    ASSERT_TRUE([&] {
        for (int i = 0; i < 1000 && outbox.status() != "Synced"; ++i) std::this_thread::sleep_for(10ms);
        return outbox.status() == "Synced";
    }());
    EXPECT_EQ(LocalPairing::load(secrets)->joined, true);
    await([&](Outbox::Done done) { outbox.tick(done); });  // the first joined pass only learns
    Event end(Time::string(double(nowMs - 1000)), "claude-code", "s1", "session", "ok", std::nullopt, Src{"cc-jsonl", "end"});
    end.detail["op"] = JSON::s("turn_end");
    end.detail["text"] = JSON::s("Shipped it");
    ASSERT_TRUE(store.upsert(end));
    outbox.markDirty();
    await([&](Outbox::Done done) { outbox.tick(done); });

    json pushed = json::object();
    for (int i = 0; i < 5 && pushed.value("op", "") != "note"; ++i) {
        const json answer = phone.ask({{"do", "push"}});
        ASSERT_TRUE(answer.contains("push")) << answer;
        pushed = answer["push"];
    }
    EXPECT_EQ(pushed["note"], json({{"kind", "finished"}, {"title", "Claude Code finished"}, {"body", "session \u00B7 Shipped it"}, {"session", "s1"}}));
}

}  // namespace
