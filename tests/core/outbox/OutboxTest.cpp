#include "core/outbox/Outbox.hpp"

#include "core/crypto/Crypto.hpp"
#include "kit/text/Text.hpp"
#include "kit/time/LocalCalendar.hpp"
#include "platform/process/SpawnProcessRunner.hpp"

#include "FakeClock.hpp"
#include "FakeIconProvider.hpp"
#include "FakeLog.hpp"
#include "FakeProcessRunner.hpp"
#include "FakeSecretStore.hpp"
#include "ManualExecutor.hpp"
#include "SealedItems.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>

#include <filesystem>
#include <fstream>

using nlohmann::json;

namespace {

constexpr std::int64_t nowMs = 1'773'000'000'000;  // 2026-03-08T20:00:00Z
constexpr std::int64_t dayMs = 86'400'000;

std::string text(const Store::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class OutboxTest : public ::testing::Test {
protected:
    OutboxPlatform platform() {
        return {queue, secrets, clock, calendar, log, *gitRunner, icons, home.path(), {},
                [this](std::string_view bytes) -> std::optional<std::string> {
                    if (++compressions == failingCompression) return std::nullopt;
                    return Deflate::raw(bytes);
                }};
    }
    Outbox& make() {
        outbox = std::make_unique<Outbox>(store, platform());
        outbox->observe([this] { announced.push_back(maxSeq()); }, [this](const std::string& note) { notes.push_back(note); });
        queue.runAll();
        return *outbox;
    }
    std::optional<LocalPairing> tryPair() {
        std::optional<LocalPairing> made;
        outbox->pair([&](std::optional<LocalPairing> pairing) { made = pairing; });
        queue.runAll();
        return made;
    }
    LocalPairing pair() {
        auto made = tryPair();
        EXPECT_TRUE(made);
        return made.value_or(LocalPairing{});
    }
    void tick() {
        outbox->tick();
        queue.runAll();
    }
    void joined() {
        outbox->joined();
        queue.runAll();
    }
    SymmetricKey key() { return *SymmetricKey::fromBytes(*Text::fromBase64(outbox->pairing()->key)); }

    Event add(Event e) {
        EXPECT_TRUE(store.upsert(e));
        e.id = eventID(e.ts, e.sourceKey());
        return e;
    }
    Event event(const std::string& session, std::int64_t msBefore, int ref) {
        return Event(Time::string(double(nowMs - msBefore)), "claude-code", session, "tool", "ok", "step " + std::to_string(ref),
                     Src{"cc-jsonl", "r" + std::to_string(ref)});
    }
    std::int64_t maxSeq() { return *Store::integerAt(store.exec("SELECT ifnull(max(seq),0) FROM outbox")[0], 0); }
    std::int64_t seqOf(const std::string& name) {
        auto rows = store.exec("SELECT seq FROM outbox WHERE name=?", {name});
        return rows.empty() ? -1 : *Store::integerAt(rows[0], 0);
    }
    std::int64_t countLike(const std::string& pattern) {
        return *Store::integerAt(store.exec("SELECT count(*) FROM outbox WHERE name LIKE ?", {pattern})[0], 0);
    }
    json item(const std::string& name) {
        auto sealed = store.outboxGet(name);
        return sealed ? SealedItems::openItem(text(*sealed), key()) : json();
    }
    std::optional<std::string> frame(const std::string& name) {
        auto sealed = store.outboxGet(name);
        if (!sealed) return std::nullopt;
        return Box::open(text(*sealed), key());
    }

    TempDir home;
    FakeLog log;
    FakeClock clock{nowMs};
    Store store{":memory:", log, clock};
    LocalCalendar calendar{clock, "UTC", "en_US"};
    ManualExecutor queue{&clock};
    FakeSecretStore secrets;
    FakeProcessRunner fakeGit;
    ProcessRunner* gitRunner = &fakeGit;
    FakeIconProvider icons;
    int compressions = 0;
    int failingCompression = -1;
    std::unique_ptr<Outbox> outbox;
    std::vector<std::int64_t> announced;
    std::vector<std::string> notes;
};

TEST_F(OutboxTest, FourHundredEventsGoOutInBatchesOf150WithTheirSessionOncePerBatch) {
    std::vector<Event> events;
    for (int i = 0; i < 400; ++i) events.push_back(add(event(i % 2 ? "s1" : "s2", 400'000 - i * 1000, i)));
    make();
    pair();
    tick();

    // Each batch: its events, then its two sessions, then one announcement.
    ASSERT_GE(announced.size(), 3u);
    EXPECT_EQ(std::vector<std::int64_t>(announced.begin(), announced.begin() + 3), (std::vector<std::int64_t>{152, 304, 406}));
    EXPECT_EQ(seqOf("session|s1") == 406 || seqOf("session|s2") == 406, true);
    EXPECT_EQ(countLike("event|%"), 400);
    EXPECT_EQ(store.get("cloud.cursor"), std::to_string(store.changes(-1, 1000).lastSeq));
    EXPECT_EQ(outbox->status(), "Waiting for iPhone\u2026");
    ASSERT_TRUE(outbox->lastSync());

    const json first = item("event|" + events[0].id);
    EXPECT_EQ(first["title"], "step 0");
    EXPECT_EQ(first["session"], "s2");
    EXPECT_FALSE(first.contains("src"));
    EXPECT_EQ(item("session|s1"), json({{"id", "s1"}}));
}

// New events ask for a pass soon: several asks before it runs share one pass, 50 ms later.
TEST_F(OutboxTest, TicksAskedForSoonShareOnePassFiftyMillisecondsLater) {
    make();
    pair();
    tick();
    const std::size_t announcedBefore = announced.size();
    for (int i = 0; i < 3; ++i) {
        add(event("s1", 1000 - i, i));
        outbox->markDirty();
        outbox->tickSoon();
    }
    queue.runAll();
    EXPECT_EQ(countLike("event|%"), 0);
    EXPECT_EQ(queue.delayedCount(), 1u);

    queue.advanceMs(49);
    EXPECT_EQ(countLike("event|%"), 0);
    queue.advanceMs(1);
    EXPECT_EQ(countLike("event|%"), 3);
    EXPECT_EQ(announced.size(), announcedBefore + 1);
    EXPECT_EQ(queue.delayedCount(), 0u);

    add(event("s1", 500, 3));
    outbox->markDirty();
    outbox->tickSoon();
    queue.runAll();
    queue.advanceMs(50);
    EXPECT_EQ(countLike("event|%"), 4);
}

TEST_F(OutboxTest, ACompressionFailureInTheThirdBatchKeepsTwoBatchesAndTheNextTickResumes) {
    for (int i = 0; i < 400; ++i) add(event("s1", 400'000 - i * 1000, i));
    make();
    pair();
    failingCompression = 2 * 151 + 1;  // the first item of the third batch
    tick();

    EXPECT_EQ(countLike("event|%"), 300);
    EXPECT_EQ(store.get("cloud.cursor"), std::to_string(store.changes(-1, 300).lastSeq));
    EXPECT_EQ(outbox->status(), "Sync error: could not compress an item");
    EXPECT_TRUE(log.contains("RevedOzovez outbox: could not compress an item"));
    EXPECT_FALSE(outbox->lastSync());
    EXPECT_EQ(countLike("git|%"), 0);  // the pass ended at the failure

    tick();
    EXPECT_EQ(countLike("event|%"), 400);
    EXPECT_EQ(store.get("cloud.cursor"), std::to_string(store.changes(-1, 1000).lastSeq));
    EXPECT_EQ(outbox->status(), "Waiting for iPhone\u2026");
}

TEST_F(OutboxTest, ScreenshotsAreKeptSmallShrunkLargeAndDroppedWhenMissing) {
    const std::string small = SealedItems::png(100, 100, 100);
    ASSERT_GT(small.size(), 30'000u);
    ASSERT_LT(small.size(), 120'000u);
    const std::string large = SealedItems::png(2560, 1600, 60);
    ASSERT_GT(large.size(), 120'000u);
    Event withSmall = event("s1", 3000, 1), withLarge = event("s1", 2000, 2), withMissing = event("s1", 1000, 3);
    withSmall.frame = home.write("frames/small.png", small);
    withLarge.frame = home.write("frames/large.png", large);
    withLarge.frame_hi = "~/frames/small.png";
    withMissing.frame = home.file("frames/gone.png");
    withSmall = add(withSmall), withLarge = add(withLarge), withMissing = add(withMissing);
    make();
    pair();
    tick();

    EXPECT_EQ(item("event|" + withSmall.id)["frame"], "f_" + withSmall.id);
    EXPECT_EQ(frame("f_" + withSmall.id), small);

    const json largeItem = item("event|" + withLarge.id);
    EXPECT_EQ(largeItem["frame"], "f_" + withLarge.id);
    EXPECT_EQ(largeItem["frame_hi"], "f_" + withLarge.id + "_hi");
    EXPECT_EQ(frame("f_" + withLarge.id + "_hi"), small);
    const auto jpeg = frame("f_" + withLarge.id);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->substr(0, 3), "\xFF\xD8\xFF");
    int width = 0, height = 0, channels = 0;
    ASSERT_TRUE(stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(jpeg->data()), int(jpeg->size()), &width, &height, &channels));
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 800);

    EXPECT_FALSE(item("event|" + withMissing.id).contains("frame"));
    EXPECT_EQ(store.outboxGet("f_" + withMissing.id), std::nullopt);
    // Frames are listed to nobody: only items come in "changes" pages.
    for (const auto& [name, bytes] : store.outboxChanges(std::nullopt, 1000).items) EXPECT_NE(name.rfind("f_", 0), 0u) << name;
}

TEST_F(OutboxTest, ShrinkKeepsWhatItCannotImprove) {
    const std::string notAnImage = std::string(200'000, 'x');
    EXPECT_EQ(Outbox::shrink(notAnImage), notAnImage);
    const std::string small = SealedItems::png(40, 40);
    EXPECT_EQ(Outbox::shrink(small), small);
}

TEST_F(OutboxTest, PairingStatesAndTheirTexts) {
    ASSERT_TRUE(secrets.write("local-pairing", R"({"key":"AAAA"})"));
    make();
    EXPECT_EQ(outbox->pairing(), std::nullopt);
    EXPECT_EQ(outbox->status(), "Not paired");
    add(event("s1", 1000, 1));
    tick();
    EXPECT_EQ(maxSeq(), 0);
    EXPECT_EQ(fakeGit.calls().size(), 0u);
    EXPECT_EQ(outbox->status(), "Not paired");

    const LocalPairing pairing = pair();
    EXPECT_EQ(pairing.key.size(), 44u);
    EXPECT_EQ(Text::fromBase64(pairing.key)->size(), 32u);
    EXPECT_FALSE(pairing.joined);
    EXPECT_EQ(outbox->status(), "Waiting for iPhone\u2026");
    joined();
    EXPECT_EQ(outbox->status(), "Synced");
    EXPECT_EQ(LocalPairing::load(secrets), (LocalPairing{pairing.key, true}));

    Outbox restarted(store, platform());
    EXPECT_EQ(restarted.status(), "Paired");
    EXPECT_EQ(restarted.pairing(), (LocalPairing{pairing.key, true}));

    tick();
    ASSERT_TRUE(store.set("cloud.icons", "a.b"));
    outbox->unpair();
    queue.runAll();
    EXPECT_EQ(outbox->status(), "Not paired");
    EXPECT_EQ(maxSeq(), 0);
    EXPECT_EQ(secrets.items().count("local-pairing"), 0u);
    EXPECT_EQ(store.get("cloud.icons"), "a.b");  // kept until the next pairing
    EXPECT_TRUE(store.get("cloud.cursor"));
    pair();
    EXPECT_EQ(store.get("cloud.icons"), std::nullopt);
    EXPECT_EQ(store.get("cloud.cursor"), std::nullopt);
}

TEST_F(OutboxTest, ANewPairingTheSecretStoreRefusesKeepsTheEarlierOne) {
    make();
    const LocalPairing earlier = pair();
    add(event("s1", 1000, 1));
    tick();
    const std::int64_t queued = maxSeq();
    ASSERT_GT(queued, 0);
    ASSERT_TRUE(store.set("cloud.cursor", "3"));

    secrets.failWrites(true);
    EXPECT_EQ(tryPair(), std::nullopt);
    EXPECT_EQ(outbox->pairing(), earlier);
    EXPECT_EQ(LocalPairing::load(secrets), earlier);
    EXPECT_EQ(outbox->status(), "Waiting for iPhone\u2026");
    EXPECT_EQ(maxSeq(), queued);  // what waits for the phone paired now stays
    EXPECT_EQ(store.get("cloud.cursor"), "3");
}

TEST_F(OutboxTest, AJoinTheSecretStoreRefusedIsShownAndSavedLater) {
    make();
    const LocalPairing pairing = pair();
    secrets.failWrites(true);
    joined();
    EXPECT_EQ(outbox->status(), "Sync error: could not save the pairing");
    EXPECT_TRUE(log.contains("RevedOzovez outbox: could not save the pairing"));
    tick();
    EXPECT_EQ(outbox->status(), "Sync error: could not save the pairing");

    secrets.failWrites(false);
    tick();
    EXPECT_EQ(outbox->status(), "Synced");
    EXPECT_EQ(LocalPairing::load(secrets), (LocalPairing{pairing.key, true}));

    // A stored pairing that cannot be removed would come back at the next start: say so.
    secrets.failWrites(true);
    outbox->unpair();
    queue.runAll();
    EXPECT_EQ(outbox->status(), "Not paired");
    EXPECT_TRUE(log.contains("RevedOzovez outbox: could not remove the stored pairing"));
}

TEST_F(OutboxTest, AnEarlierLayoutLosesItsDayItemsAndCursor) {
    ASSERT_TRUE(store.outboxPut({{"day|2026-03-01", "Item", {1}}, {"recap|x", "Item", {2}}, {"event|e", "Item", {3}}}));
    ASSERT_TRUE(store.set("cloud.cursor", "5"));
    make();
    EXPECT_EQ(countLike("%"), 1);
    EXPECT_EQ(store.outboxGet("event|e"), Store::Bytes{3});
    EXPECT_EQ(store.get("cloud.cursor"), std::nullopt);
    EXPECT_EQ(store.get("outbox.v"), "2");

    ASSERT_TRUE(store.set("cloud.cursor", "5"));
    Outbox again(store, platform());
    EXPECT_EQ(store.get("cloud.cursor"), "5");
}

TEST_F(OutboxTest, PruningOncePerDayDropsOldEventsAndOlderScreenshots) {
    const std::string image = SealedItems::png(20, 20);
    const Event old = add(event("s1", 35 * dayMs, 1));
    Event shot = event("s1", 18 * dayMs, 2);
    shot.frame = home.write("frames/shot.png", image);
    shot = add(shot);
    const Event recent = add(event("s1", 2 * dayMs, 3));
    make();
    pair();
    joined();
    tick();
    EXPECT_EQ(store.outboxGet("event|" + old.id), std::nullopt);
    EXPECT_EQ(store.outboxGet("f_" + shot.id), std::nullopt);
    EXPECT_TRUE(store.outboxGet("event|" + shot.id));
    EXPECT_TRUE(store.outboxGet("event|" + recent.id));
    EXPECT_EQ(store.get("cloud.pruned"), "2026-03-08");

    ASSERT_TRUE(store.outboxPut({{"event|" + old.id, "Item", {1}}}));
    tick();
    EXPECT_TRUE(store.outboxGet("event|" + old.id));  // already pruned today
    clock.advanceMs(dayMs);
    tick();
    EXPECT_EQ(store.outboxGet("event|" + old.id), std::nullopt);
    EXPECT_EQ(store.get("cloud.pruned"), "2026-03-09");
}

TEST_F(OutboxTest, IconsAreTriedOncePerBundleIdentifier) {
    icons.images["org.example.Editor"] = SealedItems::png(256, 256);
    for (const auto& [ref, bundle] : std::vector<std::pair<int, std::string>>{
             {1, "org.example.Editor"}, {2, "nodot"}, {3, "org.example.Missing"}, {4, "org.example.Editor"}}) {
        Event e = event("s1", 1000 * ref, ref);
        e.bundle = bundle;
        add(e);
    }
    add(event("s1", 9000, 9));
    make();
    pair();
    tick();
    const auto png = frame("icon_org.example.Editor");
    ASSERT_TRUE(png);
    int width = 0, height = 0, channels = 0;
    ASSERT_TRUE(stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(png->data()), int(png->size()), &width, &height, &channels));
    EXPECT_EQ(png->substr(1, 3), "PNG");
    EXPECT_EQ(width, 96);
    EXPECT_EQ(height, 96);
    EXPECT_EQ(store.get("cloud.icons"), "org.example.Editor,org.example.Missing");
    EXPECT_EQ(icons.lookups, 2);

    clock.advance(61);
    tick();
    EXPECT_EQ(icons.lookups, 2);
}

TEST_F(OutboxTest, NotesArePushedSealedOnlyOnceThePhoneJoined) {
    make();
    pair();
    tick();  // not joined: the notifier is not even primed
    Event end = event("s1", 10'000, 1);
    end.type = "session";
    end.detail["op"] = JSON::s("turn_end");
    end.detail["text"] = JSON::s("Done");
    add(end);
    joined();
    tick();  // primes
    EXPECT_TRUE(notes.empty());
    Event next = event("s1", 1000, 2);
    next.type = "session";
    next.detail["op"] = JSON::s("turn_end");
    add(next);
    tick();
    ASSERT_EQ(notes.size(), 1u);
    const auto opened = Box::open(notes[0], key());
    ASSERT_TRUE(opened);
    EXPECT_EQ(json::parse(*opened)["kind"], "finished");
    EXPECT_EQ(countLike("note%"), 0);
}

// A real repository, worked on from two session folders.
class OutboxGitTest : public OutboxTest {
protected:
    void SetUp() override {
        gitRunner = &realGit;
        repo = home.file("work/app");
        std::filesystem::create_directories(repo + "/web");
        git({"init", "-q", "-b", "main"});
        writeFile("main.c", "int main;\n");
        git({"add", "-A"});
        git({"commit", "-q", "-m", "first"});
        ASSERT_TRUE(store.mergeMeta("s1", {{"cwd", JSON::s("~/work/app")}}));
        ASSERT_TRUE(store.mergeMeta("s2", {{"cwd", JSON::s(repo + "/web")}, {"cwd_label", JSON::s("frontend")}}));
        add(event("s1", 2000, 1));
        add(event("s2", 1000, 2));
    }
    void git(std::vector<std::string> arguments) {
        std::vector<std::string> all = {"-c", "user.name=T", "-c", "user.email=t@example.com", "-C", repo};
        all.insert(all.end(), arguments.begin(), arguments.end());
        const std::string date = "@" + std::to_string(nowMs / 1000 - 60) + " +0000";
        ASSERT_TRUE(realGit.run("/usr/bin/git", all, {{"GIT_AUTHOR_DATE", date}, {"GIT_COMMITTER_DATE", date}}).ok);
    }
    void writeFile(const std::string& name, const std::string& bytes) { std::ofstream(repo + "/" + name) << bytes; }
    void tickAfterAMinute() {
        clock.advance(61);
        tick();
    }

    SpawnProcessRunner realGit;
    std::string repo;
};

TEST_F(OutboxGitTest, TodaysRecordIsQueuedOnceAndAgainAfterAChangeOrANewPairing) {
    make();
    pair();
    tick();
    const json record = item("git|2026-03-08");
    ASSERT_TRUE(record.is_object()) << record;
    EXPECT_EQ(record["rows"].size(), 1u);
    EXPECT_EQ(record["rows"][0]["file"], "main.c");
    EXPECT_EQ(record["rows"][0]["project"], "app");
    EXPECT_EQ(record["status"], json::parse(R"([{"ahead":1,"dirty_files":0,"dirty_lines":0,"project":"app","remote":false}])"));
    EXPECT_FALSE(item("git|2026-03-07").contains("status"));
    EXPECT_EQ(store.get("git.sent.2026-03-08"), Crypto::sha256hex(jsonText(record)));

    const std::int64_t first = seqOf("git|2026-03-08");
    tickAfterAMinute();
    EXPECT_EQ(seqOf("git|2026-03-08"), first);

    writeFile("main.c", "int main;\nint more;\n");
    tickAfterAMinute();
    const std::int64_t changed = seqOf("git|2026-03-08");
    EXPECT_GT(changed, first);
    EXPECT_EQ(item("git|2026-03-08")["status"][0]["dirty_lines"], 1);

    pair();  // empties the outbox and forgets what was sent; the events' days come due again
    EXPECT_EQ(seqOf("git|2026-03-08"), -1);
    tick();
    EXPECT_GT(seqOf("git|2026-03-08"), 0);
}

TEST_F(OutboxGitTest, ADayIsMarkedSentOnlyOnceItsRecordIsInTheOutbox) {
    store.exec("CREATE TRIGGER full BEFORE INSERT ON outbox WHEN NEW.name LIKE 'git|%' BEGIN SELECT RAISE(ABORT, 'full'); END");
    make();
    pair();
    tick();
    EXPECT_EQ(outbox->status(), "Sync error: could not write the git record");
    EXPECT_EQ(store.get("git.sent.2026-03-08"), std::nullopt);
    EXPECT_EQ(seqOf("git|2026-03-08"), -1);

    store.exec("DROP TRIGGER full");
    tick();
    EXPECT_EQ(outbox->status(), "Waiting for iPhone\u2026");
    EXPECT_GT(seqOf("git|2026-03-08"), 0);
    EXPECT_TRUE(store.get("git.sent.2026-03-08"));
}

TEST_F(OutboxGitTest, TheDaysOfEventsPassedOnSurviveARestartBeforeTheirRecordIsQueued) {
    add(event("s1", 20 * dayMs, 3));  // older than the days every start looks at
    store.exec("CREATE TRIGGER full BEFORE INSERT ON outbox WHEN NEW.name LIKE 'git|%' BEGIN SELECT RAISE(ABORT, 'full'); END");
    make();
    pair();
    tick();  // the events went out and the cursor moved on; the day's record did not
    ASSERT_GT(seqOf("event|" + eventID(Time::string(double(nowMs - 20 * dayMs)), "cc-jsonl|s1|r3")), 0);
    EXPECT_EQ(seqOf("git|2026-02-16"), -1);

    store.exec("DROP TRIGGER full");
    make();  // a restart
    tick();
    EXPECT_GT(seqOf("git|2026-02-16"), 0);
    EXPECT_FALSE(store.get("git.pending"));
}

}  // namespace
