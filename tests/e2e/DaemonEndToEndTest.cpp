// The real companion in a temporary HOME: agents' logs written line by line, a hook, the
// command line, an MCP client pairing the independent Python phone, and a crash mid back-fill.
#include "../core/codexdb/CodexFiles.hpp"
#include "CompanionTest.hpp"
#include "FakeLog.hpp"
#include "FileText.hpp"
#include "FreePort.hpp"
#include "LoopbackHttpServer.hpp"
#include "McpCall.hpp"
#include "PhonePeer.hpp"
#include "ShellOutput.hpp"
#include "SocketPeer.hpp"
#include "TempDir.hpp"
#include "WaitUntil.hpp"
#include "core/control/Control.hpp"
#include "core/health/HealthTick.hpp"
#include "kit/json/JsonRead.hpp"
#include "kit/store/Store.hpp"
#include "kit/time/Time.hpp"
#include "platform/Clock.hpp"
#include "platform/files/Paths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

class DaemonEndToEndTest : public CompanionTest {
protected:
    Json mcpReply(const std::string& tool, const Json& arguments = Json::object()) const {
        return ::mcpReply(Control::mcpPath(paths()), tool, arguments);
    }
    Json mcpCall(const std::string& tool, const Json& arguments = Json::object()) const {
        return mcpReply(tool, arguments)["result"];
    }
    std::string scanned(const Json& result) const { return scannedPairingCode(result, home); }
};

TEST_F(DaemonEndToEndTest, LogLinesBecomeEventsAsTheyAreWrittenAndAHookReadsAtOnce) {
    start();
    for (int line = 1; line <= 3; ++line) {
        append(transcript("s1"), claudePrompt("s1", "u" + std::to_string(line), "prompt " + std::to_string(line)));
        EXPECT_TRUE(waitUntil([&] { return store().events("s1").size() == std::size_t(line); })) << line;
    }

    const std::string rollout = home.file(".codex/sessions/2026/12/16/rollout-2026-12-16T09-00-00-t1.jsonl");
    append(rollout, Json{{"timestamp", nowText()}, {"type", "session_meta"},
                         {"payload", {{"id", "t1"}, {"cwd", "/work/proj"}, {"cli_version", "0.9"}}}}
                        .dump());
    append(rollout, Json{{"timestamp", nowText()}, {"type", "response_item"},
                         {"payload", {{"type", "function_call"}, {"call_id", "c1"}, {"name", "shell"},
                                      {"arguments", R"({"command":["ls","-la"]})"}}}}
                        .dump());
    EXPECT_TRUE(waitUntil([&] { return !store().events("t1").empty(); }));

    // Outside every watched folder: only the hook makes the daemon read it.
    const std::string elsewhere = home.file("elsewhere/.claude/projects/other/s9.jsonl");
    append(elsewhere, claudePrompt("s9", "h1", "read me"));
    SocketPeer hook(Control::hookPath(paths()));
    hook.write(Json{{"transcript_path", elsewhere}, {"hook_event_name", "Stop"}}.dump());
    hook.finishWriting();
    EXPECT_TRUE(waitUntil([&] { return store().events("s9").size() == 1; }));
}

// Installed on a fresh account, the companion runs before the agents ever have.
TEST_F(DaemonEndToEndTest, AgentsRunForTheFirstTimeAfterTheCompanionStartedAreRead) {
    fs::remove_all(home.file(".claude"));
    fs::remove_all(home.file(".codex"));
    start();
    append(home.file(".claude/projects/p/s.jsonl"), claudePrompt("s1", "u1", "first"));
    const std::string rollout = home.file(".codex/sessions/2026/12/16/rollout-2026-12-16T09-00-00-t1.jsonl");
    const auto call = [](const std::string& id) {
        return Json{{"timestamp", nowText()}, {"type", "response_item"},
                    {"payload", {{"type", "function_call"}, {"call_id", id}, {"name", "shell"},
                                 {"arguments", R"({"command":["ls"]})"}}}}
            .dump();
    };
    append(rollout, Json{{"timestamp", nowText()}, {"type", "session_meta"}, {"payload", {{"id", "t1"}}}}.dump());
    append(rollout, call("c1"));
    EXPECT_TRUE(waitUntil([&] { return store().events("s1").size() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return store().events("t1").size() == 1; }));

    append(home.file(".claude/projects/p/s.jsonl"), claudePrompt("s1", "u2", "second"));
    append(rollout, call("c2"));
    EXPECT_TRUE(waitUntil([&] { return store().events("s1").size() == 2; }));
    EXPECT_TRUE(waitUntil([&] { return store().events("t1").size() == 2; }));
}

// ~/.claude as a link the user points elsewhere (`ln -sfn`, or a remove and a new link), then
// replaces by a folder: each place's lines are read from the moment it is the root's, none twice,
// though every place holds a transcript of the same name.
TEST_F(DaemonEndToEndTest, ALinkedLogFolderIsFollowedWhereverItIsPointed) {
    fs::remove_all(home.file(".claude"));
    for (const std::string place : {"A", "B", "C"}) fs::create_directories(home.file(place + "/projects/proj"));
    fs::create_directory_symlink(home.file("A"), home.file(".claude"));
    start();
    int written = 0;
    const auto writeAndWait = [&](const std::string& step) {
        append(transcript("s1"), claudePrompt("s1", step, "line " + step));
        ++written;
        EXPECT_TRUE(waitUntil([&] { return store().eventCount() == written; }))
            << step << ": " << store().eventCount() << " of " << written;
    };
    writeAndWait("a1");

    const auto pointAt = [&](const std::string& place, bool atomically) {
        if (atomically) {
            fs::create_directory_symlink(home.file(place), home.file(".claude.new"));
            fs::rename(home.file(".claude.new"), home.file(".claude"));
        } else {
            fs::remove(home.file(".claude"));
            fs::create_directory_symlink(place, home.file(".claude"));  // relative, as `ln -s B` makes it
        }
    };
    pointAt("B", true);
    writeAndWait("b1");
    pointAt("A", false);
    writeAndWait("a2");

    // A folder put in the link's place, with a line written before it came.
    append(home.file("C/projects/proj/s1.jsonl"), claudePrompt("s1", "c0", "line c0"));
    ++written;
    fs::remove(home.file(".claude"));
    fs::rename(home.file("C"), home.file(".claude"));
    writeAndWait("c1");

    const auto distinct = store().exec("SELECT COUNT(DISTINCT json_extract(json,'$.src.ref')) FROM events");
    ASSERT_FALSE(distinct.empty());
    EXPECT_EQ(*Store::integerAt(distinct[0], 0), written);
}

TEST_F(DaemonEndToEndTest, StatusCommandPrintsTheStatusLines) {
    append(transcript("s1"), claudePrompt("s1", "u1", "hello"));
    start();
    ASSERT_TRUE(waitUntil([&] { return store().eventCount() == 1; }));
    // The keep-awake session has asked the system (here without a bus) on its own queue, and
    // today's events are counted on another.
    ASSERT_TRUE(waitUntil([&] {
        const auto status = ask("status");
        return status && status->text.find("waiting for the system's answer") == std::string::npos &&
               status->text.ends_with("Captured today: 1 events in 1 sessions");
    }));
    std::string command = "env -i";
    for (const auto& entry : environment()) command += " '" + entry + "'";
    const std::string out = shellOutput(command + " '" + REVEDOZOVEZ_EXE + "' status");
    EXPECT_EQ(out,
              "iPhone: not paired (use `pair`)\n"
              "Sync: Not paired\n"
              "Permissions: Accessibility \u2717, Input Monitoring \u2717, Screen Recording \u2717 \u00b7 capture off "
              "(no X11 display)\n"
              "Keep awake: not known: the system bus cannot be reached\n"
              "Captured today: 1 events in 1 sessions\n");
}

TEST_F(DaemonEndToEndTest, ACodexHistoryThatIsNoDatabaseIsSaidInTheStatusUntilCodexWritesOne) {
    const std::string history = home.file(".codex/thread_history_1.sqlite");
    fs::create_directories(fs::path(history).parent_path());
    std::ofstream(history) << std::string(8192, 'x');
    start();
    const std::string said = "\nCodex history: cannot read thread_history_1.sqlite (file is not a database)\n";
    EXPECT_TRUE(waitUntil([&] { return answerText("status").find(said) != std::string::npos; })) << answerText("status");
    EXPECT_TRUE(answerText("status").starts_with("iPhone: not paired"));

    fs::remove(history);
    {
        CodexFiles files(fs::path(history).parent_path());
        files.thread({.id = "t", .updatedMs = clock.nowMs()});
        files.item({"t", 1, Json{{"id", "m1"}, {"type", "agentMessage"}, {"text", "hello"}}.dump()});
    }
    EXPECT_TRUE(waitUntil([&] { return store().events("t").size() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return answerText("status").find("Codex history") == std::string::npos; }))
        << answerText("status");
}

TEST_F(DaemonEndToEndTest, PhonePairsFromTheScannedCodeSyncsEverythingAndHearsOfNewLines) {
    for (int line = 1; line <= 5; ++line)
        append(transcript("s1"), claudePrompt("s1", "u" + std::to_string(line), "prompt " + std::to_string(line)));
    start();
    ASSERT_TRUE(waitUntil([&] { return store().eventCount() == 5; }));

    // "preview" leaves the code for a desktop viewer: the user's alone, until the phone joins.
    const Json result = mcpCall("pair", {{"show", "preview"}});
    ASSERT_EQ(result["isError"], false);
    const std::string codeFile = home.file("run/vazezi-ruvuru-pair.png");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(codeFile); }));
    EXPECT_EQ(fs::status(codeFile).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(result["content"][0]["type"], "image");
    EXPECT_TRUE(result["content"][1]["text"].get<std::string>().starts_with(
        "Scan this QR code with the Vazezi Ruvuru app on your iPhone (same Wi\u2011Fi as this computer)."))
        << result;
    const std::string payload = scanned(result);
    ASSERT_EQ(Json::parse(payload)["p"], port);

    PhonePeer phone;
    ASSERT_FALSE(phone.pair(payload).contains("error"));
    ASSERT_TRUE(waitUntil([&] { return answerText("status").rfind("iPhone: paired, 1 connected now", 0) == 0; }));

    std::set<std::string> stored, synced;
    for (const Event& event : store().events(Date{0}, Date{SystemClock().nowMs() + 86'400'000})) stored.insert("event|" + event.id);
    Json sync;
    ASSERT_TRUE(waitUntil([&] {
        sync = phone.ask({{"do", "sync"}});
        for (const auto& item : sync["items"]) synced.insert(item["name"].get<std::string>());
        return std::includes(synced.begin(), synced.end(), stored.begin(), stored.end());
    }));

    append(transcript("s1"), claudePrompt("s1", "u6", "one more"));
    // Each "changed" push is followed by a pull after the last token, until the new line is there.
    Json token = sync["token"], more;
    bool sawNewPrompt = false;
    EXPECT_TRUE(waitUntil([&] {
        const Json pushed = phone.ask({{"do", "push"}, {"timeout", 1}});
        if (!pushed.contains("push") || pushed["push"]["op"] != "changed") return false;
        more = phone.ask({{"do", "sync"}, {"token", token}});
        token = more["token"];
        for (const auto& item : more["items"])
            if (item["value"].is_object() && item["value"].value("detail", Json::object()).value("text", "") == "one more")
                sawNewPrompt = true;
        return sawNewPrompt;
    }));
    EXPECT_TRUE(sawNewPrompt) << more.dump();

    // A Codex turn that ends brings a note.
    const std::string rollout = home.file(".codex/sessions/2026/12/16/rollout-2026-12-16T09-00-00-t2.jsonl");
    append(rollout, Json{{"timestamp", nowText()}, {"type", "session_meta"}, {"payload", {{"id", "t2"}, {"cwd", "/work/proj"}}}}.dump());
    append(rollout, Json{{"timestamp", nowText()}, {"type", "event_msg"},
                         {"payload", {{"type", "task_complete"}, {"turn_id", "turn-1"}, {"last_agent_message", "Done."}}}}
                        .dump());
    Json note;
    EXPECT_TRUE(waitUntil([&] {
        note = phone.ask({{"do", "push"}, {"timeout", 1}});
        return note.contains("push") && note["push"]["op"] == "note";
    })) << note.dump();

    // The code file is gone since the phone joined; unpairing drops the phone.
    EXPECT_FALSE(fs::exists(codeFile));
    EXPECT_EQ(answerText("unpair"), "Unpaired. Everything waiting for the iPhone was deleted.");
    EXPECT_EQ(answerText("status").rfind("iPhone: not paired", 0), 0u);
}

TEST_F(DaemonEndToEndTest, ADamagedCertificateIsReplacedAndThePhonePairsAgain) {
    const std::string identity = paths().supportDir() + "/tls.p12";
    struct Damage {
        std::string name;
        std::function<void()> apply;
    };
    const std::vector<Damage> damages = {
        {"garbage", [&] { std::ofstream(identity, std::ios::trunc) << "garbage"; }},
        {"empty", [&] { std::ofstream(identity, std::ios::trunc); }},
        {"another passphrase",
         [&] { std::ofstream(paths().supportDir() + "/secrets/tls-p12", std::ios::trunc) << "not the passphrase"; }},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        start();
        PhonePeer before;
        ASSERT_FALSE(before.pair(scanned(mcpCall("pair"))).contains("error"));
        ASSERT_TRUE(waitUntil([&] { return answerText("status").starts_with("iPhone: paired"); }));
        kill(SIGKILL);

        damage.apply();
        start();
        EXPECT_TRUE(waitUntil([&] {
            return answerText("status").starts_with(
                "iPhone: not paired: the link's certificate was replaced, so pair again (use `pair`)");
        })) << answerText("status");
        EXPECT_TRUE(fs::exists(identity + ".damaged"));
        const std::string payload = scanned(mcpCall("pair"));
        ASSERT_FALSE(payload.empty());
        EXPECT_NE(Json::parse(payload)["c"], "");
        PhonePeer after;
        ASSERT_FALSE(after.pair(payload).contains("error"));
        EXPECT_TRUE(waitUntil([&] { return answerText("status").starts_with("iPhone: paired, 1 connected now"); }));
        kill(SIGKILL);
    }

    // No certificate can be made (its place is taken by folders that cannot be moved): no code.
    fs::remove(identity);
    fs::remove(identity + ".damaged");
    fs::create_directories(identity + "/x");
    fs::create_directories(identity + ".damaged/x");
    start();
    const Json refused = mcpCall("pair");
    EXPECT_EQ(refused["isError"], true);
    EXPECT_TRUE(refused["content"][0]["text"].get<std::string>().starts_with("Could not pair: ")) << refused;
    // The pairing is forgotten on the outbox's queue, which may not have got to it yet.
    EXPECT_TRUE(waitUntil([&] { return answerText("status").starts_with("iPhone: not paired"); }))
        << answerText("status");
}

// A new code the secret store cannot keep would die at the next start and cut off the phone
// paired now: it is refused and that phone stays connected.
TEST_F(DaemonEndToEndTest, ANewPairingTheSecretStoreCannotKeepIsRefusedAndThePhoneStays) {
    start();
    PhonePeer phone;
    ASSERT_FALSE(phone.pair(scanned(mcpCall("pair"))).contains("error"));
    ASSERT_TRUE(waitUntil([&] { return answerText("status").starts_with("iPhone: paired, 1 connected now"); }));

    // The daemon saves that the phone joined after it says so: once that is saved, a folder in
    // the stored pairing's place, which no write can replace.
    const std::string stored = paths().supportDir() + "/secrets/local-pairing";
    ASSERT_TRUE(waitUntil([&] { return fileText(stored).value_or("").find(R"("joined":true)") != std::string::npos; }));
    ASSERT_TRUE(fs::remove(stored));
    fs::create_directories(stored + "/x");
    const Json refused = mcpCall("pair");
    EXPECT_EQ(refused["isError"], true);
    EXPECT_EQ(refused["content"][0]["text"],
              "Could not pair: the secret store did not keep the new pairing; the earlier one stays.");
    EXPECT_TRUE(answerText("status").starts_with("iPhone: paired, 1 connected now")) << answerText("status");
    EXPECT_TRUE(phone.ask({{"do", "sync"}}).contains("items"));
}

TEST_F(DaemonEndToEndTest, AStatusCallDuringARescanAnswers) {
    for (int file = 0; file < 40; ++file)
        for (int line = 0; line < 200; ++line)
            append(transcript("r" + std::to_string(file)),
                   claudePrompt("r" + std::to_string(file), "u" + std::to_string(line), std::string(400, 'x')));
    start();
    std::thread rescan([&] { (void)ask("rescan", {{"days", 7}}); });
    // While the logs are read again the daemon still answers.
    EXPECT_TRUE(ask("status").has_value());
    rescan.join();
    EXPECT_EQ(store().eventCount(), 40 * 200);
}

TEST_F(DaemonEndToEndTest, RescanTakesDaysInRangeOnlyAndKeepsEventsItDoesNotReadAgain) {
    for (int line = 1; line <= 3; ++line) append(transcript("new"), claudePrompt("new", "n" + std::to_string(line), "hi"));
    append(transcript("older"), claudePrompt("older", "o1", "two days ago"));
    fs::last_write_time(transcript("older"), fs::file_time_type::clock::now() - std::chrono::hours(48));
    start();
    ASSERT_TRUE(waitUntil([&] { return store().eventCount() == 4; }));

    const Json outOfRange[] = {0, -1, 36'501, std::uint64_t(1) << 63, std::numeric_limits<std::uint64_t>::max(), "3", 1.5};
    for (const Json& days : outOfRange) {
        const Json reply = mcpReply("rescan", {{"days", days}});
        EXPECT_EQ(reply["error"]["code"], -32602) << days;
        EXPECT_EQ(reply["error"]["message"], "days must be a whole number from 1 to 36500") << days;
    }
    EXPECT_EQ(store().eventCount(), 4);
    // The older file is not read again within one day, and its event stays.
    EXPECT_EQ(answerText("rescan", {{"days", 1}}), "Read the last 1 days again: 4 events.");
    EXPECT_EQ(answerText("rescan", {{"days", 36'500}}), "Read the last 36500 days again: 4 events.");
}

// Killed again and again while it reads, the companion ends with what one clean run stores and
// counts: each file's first half under no version, then a bad line, then the rest under the
// version its records name.
TEST_F(DaemonEndToEndTest, KilledDuringBackFillLosesNoEventStoresNoneTwiceAndCountsEachLineOnce) {
    constexpr int files = 100, lines = 1000, kills = 3;
    for (int file = 0; file < files; ++file) {
        const std::string session = "k" + std::to_string(file);
        for (int line = 0; line < lines; ++line) {
            auto record = Json::parse(claudePrompt(session, "u" + std::to_string(line), "line " + std::to_string(line)));
            if (line == lines / 2) append(transcript(session), "not a record");
            if (line >= lines / 2) record["version"] = "2.0.14";
            append(transcript(session), record.dump());
        }
    }
    // The report's window is open, so the hourly tick leaves the counts alone.
    fs::create_directories(home.file(".config/RevedOzovez"));
    std::ofstream(home.file(".config/RevedOzovez/defaults.json")) << R"({"health.share":true})";
    ASSERT_TRUE(store().set("health.since", Health::sinceText(double(clock.nowMs()) / 1000)));
    std::vector<std::int64_t> partial;  // events stored at each kill
    for (int kill = 0; kill < kills; ++kill) {
        start();
        const auto before = store().eventCount();
        ASSERT_TRUE(waitUntil([&] { return store().eventCount() > before || before == files * lines; }));
        this->kill(SIGKILL);
        partial.push_back(store().eventCount());
    }
    start();
    EXPECT_TRUE(waitUntil([&] { return store().eventCount() == files * lines; }))
        << "after the kills at " << testing::PrintToString(partial) << ": " << store().eventCount();
    const auto distinct = store().exec("SELECT COUNT(DISTINCT json_extract(json,'$.src.ref') || session) FROM events");
    ASSERT_FALSE(distinct.empty());
    EXPECT_EQ(*Store::integerAt(distinct[0], 0), files * lines);
    const Health::Counts clean = {{"claude-code unknown", {files * lines / 2, files * lines / 2, files, {}}},
                                  {"claude-code 2.0.14", {files * lines / 2, files * lines / 2, 0, {}}}};
    EXPECT_TRUE(waitUntil([&] { return Health::decode(store().get("health.counts").value_or("")) == clean; }))
        << "after the kills at " << testing::PrintToString(partial) << ": " << store().get("health.counts").value_or("");
}

// Killed during a back-fill and started again, the companion answers every status while it
// reads, from what it knows: what it says was captured today only grows, and is all of it once
// everything is read.
TEST_F(DaemonEndToEndTest, KilledDuringABackFillItAnswersEveryStatusWhileItReads) {
    constexpr int files = 100, lines = 1000, kills = 3;
    for (int file = 0; file < files; ++file)
        for (int line = 0; line < lines; ++line)
            append(transcript("b" + std::to_string(file)),
                   claudePrompt("b" + std::to_string(file), "u" + std::to_string(line), "line " + std::to_string(line)));
    for (int kill = 0; kill < kills; ++kill) {
        start();
        const auto before = store().eventCount();
        ASSERT_TRUE(waitUntil([&] { return store().eventCount() > before || before == files * lines; }));
        this->kill(SIGKILL);
    }
    start();
    const std::string prefix = "\nCaptured today: ";
    const std::string all = std::to_string(files * lines) + " events in " + std::to_string(files) + " sessions";
    std::vector<std::string> said;  // each answer's count, "none" for an unanswered status
    EXPECT_TRUE(waitUntil([&] {
        const auto status = ask("status");
        const auto at = status ? status->text.find(prefix) : std::string::npos;
        said.push_back(at == std::string::npos ? "none" : status->text.substr(at + prefix.size()));
        return said.back() == all || said.back() == "none";
    })) << testing::PrintToString(said);
    EXPECT_EQ(said.back(), all) << testing::PrintToString(said);
    std::int64_t counted = 0;
    for (const std::string& count : said) {
        if (count == "counting\u2026" || count == "none") continue;
        const std::int64_t events = std::stoll(count);
        EXPECT_GE(events, counted) << testing::PrintToString(said);
        counted = events;
    }
}

// Codex writes a thread's items out of ordinal order: pairs swapped, reversed, or rewritten by
// INSERT OR REPLACE, which moves a row to a new rowid. A crash during the first read of such a
// history loses no item and stores none twice, and a lower ordinal written after the read is
// stored too.
TEST_F(DaemonEndToEndTest, KilledDuringTheFirstReadOfACodexHistoryWrittenOutOfOrderLosesNoItem) {
    constexpr int threads = 60, items = 40;  // ordinals 2 to 41, of 16 KB each: many slices
    CodexSchema unique;
    unique.items.insert(unique.items.size() - 1, ", UNIQUE (thread_id, item_id)");
    CodexFiles files(home.file(".codex"), unique);
    auto item = [&](int thread, std::int64_t ordinal, const std::string& text) {
        const std::string id = "t" + std::to_string(thread) + "-" + std::to_string(ordinal);
        return CodexFiles::Item{"t" + std::to_string(thread), ordinal,
                                Json{{"id", id}, {"type", "agentMessage"}, {"text", text + std::string(16'000, '.')}}.dump(),
                                clock.nowMs()};
    };
    CodexFiles::exec(files.history(), "BEGIN");
    for (int thread = 0; thread < threads; ++thread) {
        files.thread({.id = "t" + std::to_string(thread), .updatedMs = clock.nowMs()});
        for (int n = 0; n < items; ++n) {
            const std::int64_t ordinal = thread % 3 == 0 ? 2 + (n ^ 1) : thread % 3 == 1 ? 41 - n : 2 + n;
            files.item(item(thread, ordinal, "first"));
        }
        if (thread % 3 == 2)
            for (std::int64_t ordinal = 2; ordinal <= 41; ordinal += 2) files.replace(item(thread, ordinal, "rewritten"));
    }
    CodexFiles::exec(files.history(), "COMMIT");
    auto count = [&](const std::string& where) {
        const auto rows = store().exec("SELECT count(*) FROM events WHERE src_key LIKE 'codex-jsonl|%'" + where);
        return rows.empty() ? -1 : *Store::integerAt(rows[0], 0);
    };

    start();
    ASSERT_TRUE(waitUntil([&] { return count("") > 0; }, loadedWait));
    kill(SIGKILL);
    const auto partial = count("");
    EXPECT_LT(partial, threads * items) << "the first read was over before the kill";
    start();
    EXPECT_TRUE(waitUntil([&] { return count("") == threads * items; }, loadedWait))
        << "after the kill at " << partial << ": " << count("");
    EXPECT_EQ(count(" AND json_extract(json, '$.detail.text') LIKE 'rewritten%'"), threads / 3 * items / 2);

    files.item(item(0, 1, "late"));
    EXPECT_TRUE(waitUntil([&] { return count("") == threads * items + 1; }, loadedWait));
    EXPECT_EQ(count(" AND json_extract(json, '$.detail.text') LIKE 'late%'"), 1);
}

// Codex deletes its last item row and gives the rowid to a late item (below its thread's
// highest) while the companion runs; then, while it is stopped, deletes the first row, writes a
// late item and renumbers the rows by VACUUM. Each late item is stored once and no item stored
// before is written again. An item of a new thread, written after each change, is read after
// every row before it, so once it is stored the change has been read whole.
TEST_F(DaemonEndToEndTest, ACodexHistoryWhoseRowidsAreTakenAgainOrRenumberedLosesAndRepeatsNoItem) {
    CodexFiles files(home.file(".codex"));  // no keys: VACUUM renumbers the rows
    auto item = [&](const std::string& thread, std::int64_t ordinal) {
        const std::string id = thread + std::to_string(ordinal);
        files.item({thread, ordinal, Json{{"id", id}, {"type", "agentMessage"}, {"text", id}}.dump(), clock.nowMs()});
    };
    for (const char* thread : {"a", "b"}) files.thread({.id = thread, .updatedMs = clock.nowMs()});
    for (const std::int64_t ordinal : {2, 4, 6})
        for (const char* thread : {"a", "b"}) item(thread, ordinal);
    auto written = [&](std::int64_t after) {
        std::multiset<std::string> refs;
        for (const auto& row : store().exec("SELECT json_extract(json, '$.src.ref') FROM events "
                                            "WHERE seq>? AND src_key LIKE 'codex-jsonl|%'",
                                            {after}))
            if (const auto* ref = Store::textAt(row, 0)) refs.insert(*ref);
        return refs;
    };
    auto lastChange = [&] { return store().changes(0, 1000).lastSeq; };
    auto stored = [&](const std::string& ref) { return written(0).contains(ref); };

    start();
    ASSERT_TRUE(waitUntil([&] { return written(0).size() == 6; }, loadedWait));
    std::int64_t before = lastChange();
    CodexFiles::exec(files.history(), "BEGIN");
    CodexFiles::exec(files.history(), "DELETE FROM thread_items WHERE rowid=(SELECT MAX(rowid) FROM thread_items)");
    item("a", 3);
    CodexFiles::exec(files.history(), "COMMIT");
    item("c", 1);
    ASSERT_TRUE(waitUntil([&] { return stored("msg:c1"); }, loadedWait));
    EXPECT_EQ(written(before), (std::multiset<std::string>{"msg:a3", "msg:c1"}));

    kill(SIGTERM);
    before = lastChange();
    CodexFiles::exec(files.history(), "DELETE FROM thread_items WHERE rowid=1");
    item("b", 5);
    CodexFiles::exec(files.history(), "VACUUM");
    item("d", 1);
    start();
    ASSERT_TRUE(waitUntil([&] { return stored("msg:d1"); }, loadedWait));
    EXPECT_EQ(written(before), (std::multiset<std::string>{"msg:b5", "msg:d1"}));
}

// The first tick comes a minute after start-up, so this takes about that long.
TEST_F(DaemonEndToEndTest, AReportOfTheLinesReadGoesOutOnceTheWindowIsADayOld) {
    LoopbackHttpServer endpoint([](const auto&) { return LoopbackHttpServer::answer(200); });
    moreEnvironment = {"QUOBEL_HEALTH_URL=" + endpoint.url("/api/health")};
    fs::create_directories(home.file(".config/RevedOzovez"));
    std::ofstream(home.file(".config/RevedOzovez/defaults.json")) << R"({"health.share":true})";
    const double dayAndHourAgo = double(clock.nowMs()) / 1000 - 90'000;
    ASSERT_TRUE(store().set("health.since", Health::sinceText(dayAndHourAgo)));
    store_.reset();
    for (int line = 1; line <= 3; ++line) {
        auto record = Json::parse(claudePrompt("h1", "u" + std::to_string(line), "prompt"));
        record["version"] = "2.0.14";
        append(transcript("h1"), record.dump());
    }

    start();

    ASSERT_TRUE(endpoint.waitForRequests(1, 150s));
    const auto request = endpoint.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/health");
    EXPECT_EQ(request.headers.at("content-type"), "application/json");
    const auto report = JsonRead::decode<Health::Report>(request.body);
    ASSERT_TRUE(report) << request.body;
    EXPECT_EQ(report->app, REVEDOZOVEZ_VERSION);
    ASSERT_EQ(report->rows.size(), 1u) << request.body;
    EXPECT_EQ(report->rows[0].source, "claude-code");
    EXPECT_EQ(report->rows[0].version, "2.0.14");
    EXPECT_EQ(report->rows[0].records, 3);
    EXPECT_TRUE(waitUntil([&] {
        const auto since = store().get("health.since");
        return since && std::stod(*since) > dayAndHourAgo + 3600;
    }));
}

}  // namespace
