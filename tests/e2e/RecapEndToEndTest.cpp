// The day recap on the store the real companion fills: a Claude transcript and a Codex rollout of
// one small Berlin day, the payload made from them, then the three LLM refreshes through a
// recording relay on this computer.
#include "Companion.hpp"
#include "FakeDefaults.hpp"
#include "FakeLog.hpp"
#include "FreePort.hpp"
#include "GitRepo.hpp"
#include "LoopbackHttpServer.hpp"
#include "TempDir.hpp"
#include "WaitUntil.hpp"
#include "kit/llm/LLMClient.hpp"
#include "kit/llm/SessionWords.hpp"
#include "kit/redact/Redactor.hpp"
#include "kit/store/Store.hpp"
#include "kit/story/DayPayload.hpp"
#include "kit/story/RecapRefresh.hpp"
#include "kit/story/Words.hpp"
#include "kit/summary/Summarizer.hpp"
#include "kit/time/LocalCalendar.hpp"
#include "platform/Clock.hpp"
#include "platform/Random.hpp"
#include "platform/files/Paths.hpp"
#include "platform/files/SecretStore.hpp"
#include "platform/net/CurlHttp.hpp"
#include "platform/process/SpawnProcessRunner.hpp"

#include "FakeRandom.hpp"
#include "FakeSecretStore.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

const std::string planted = "ghp_" + std::string("Z9y8X7w6V5u4T3s2R1q0P9o8N7m6L5k4J3i2");

void append(const std::string& path, const Json& line) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::app) << line.dump() << "\n";
}

// A time of 28 October 2025, a Tuesday, in UTC (Berlin is an hour ahead).
std::string at(const std::string& hhmmss) { return "2025-10-28T" + hhmmss + ".000Z"; }

class RecapEndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CurlHttp::globalInit(); }

    void SetUp() override {
        for (const char* folder : {"run", ".claude/projects/app", ".codex/sessions/2025/10/28"})
            fs::create_directories(home.file(folder));
        // The project: a repository with one commit of five lines that day.
        repo.write("login.ts", "a\nb\nc\nd\ne\n");
        repo.commit("Add login page", at("09:20:00"));
    }

    // The Claude session "c1" in the repository and the Codex session "x1".
    void writeTheDay() {
        const std::string transcript = home.file(".claude/projects/app/c1.jsonl");
        int n = 0;
        auto record = [&](const std::string& type, const std::string& ts, Json message, Json extra = Json::object()) {
            Json line = {{"type", type}, {"sessionId", "c1"}, {"uuid", "u" + std::to_string(++n)}, {"timestamp", ts},
                         {"cwd", repo.dir()}, {"message", std::move(message)}};
            line.update(extra);
            append(transcript, line);
        };
        auto call = [&](const std::string& ts, const std::string& id, const std::string& name, Json input) {
            record("assistant", ts,
                   {{"id", "m" + id}, {"role", "assistant"}, {"model", "claude-sonnet-4"},
                    {"content", {{{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", std::move(input)}}}},
                    {"usage", {{"input_tokens", 200000}, {"output_tokens", 20000}, {"cache_read_input_tokens", 0}}}});
        };
        auto result = [&](const std::string& ts, const std::string& id, const std::string& text, bool error, Json tool) {
            record("user", ts,
                   {{"role", "user"},
                    {"content", {{{"type", "tool_result"}, {"tool_use_id", id}, {"content", text}, {"is_error", error}}}}},
                   {{"toolUseResult", std::move(tool)}});
        };
        record("user", at("09:00:00"), {{"role", "user"}, {"content", "Add the login page. The deploy token is " + planted}});
        call(at("09:02:00"), "t1", "Bash", {{"command", "npm test"}});
        result(at("09:03:00"), "t1", "Exit code 1\n12 passed, 1 failed", true,
               {{"stdout", "12 passed, 1 failed"}, {"stderr", ""}});
        call(at("09:05:00"), "t2", "Edit", {{"file_path", repo.dir() + "/login.ts"}});
        result(at("09:06:00"), "t2", "ok", false, {{"structuredPatch", {{{"lines", {"+a", "+b", "-c"}}}}}});
        call(at("09:19:00"), "t3", "Bash", {{"command", "git commit -m \"Add login page\" && git push"}});
        result(at("09:20:00"), "t3", "pushed", false,
               {{"stdout", "[main 1a2b3c4] Add login page\n 1 file changed, 5 insertions(+)\nTo example.com:me/app.git\n"
                           "   0a1b2c3..1a2b3c4  main -> main"},
                {"stderr", ""}});
        record("assistant", at("09:21:00"),
               {{"id", "m4"}, {"role", "assistant"}, {"model", "claude-sonnet-4"},
                {"content", {{{"type", "text"}, {"text", "Done: the login page is in and pushed."}}}}});

        const std::string rollout = home.file(".codex/sessions/2025/10/28/rollout-2025-10-28T10-00-00-x1.jsonl");
        append(rollout, {{"timestamp", at("10:00:00")}, {"type", "session_meta"}, {"payload", {{"id", "x1"}, {"cwd", repo.dir()}}}});
        append(rollout, {{"timestamp", at("10:01:00")}, {"type", "response_item"},
                         {"payload", {{"type", "function_call"}, {"call_id", "k1"}, {"name", "shell"},
                                      {"arguments", R"({"command":["ls","-la"]})"}}}});
        append(rollout, {{"timestamp", at("10:02:00")}, {"type", "response_item"},
                         {"payload", {{"type", "function_call_output"}, {"call_id", "k1"}, {"output", "login.ts"}}}});
    }

    Store& store() {
        if (!store_) {
            const Paths paths = Paths::fromEnvironment({{"HOME", home.path()}});
            store_ = std::make_unique<Store>(paths.supportDir() + "/quobel.sqlite", log, clock);
        }
        return *store_;
    }
    bool stored() {
        const auto claude = store().events("c1");
        const bool replied = std::any_of(claude.begin(), claude.end(), [](const Event& e) { return e.type == "message"; });
        return replied && !store().events("x1").empty();
    }

    TempDir home;
    SpawnProcessRunner runner;
    GitRepo repo{runner, home.file("work/app")};
    Companion companion;
    FakeLog log;
    SystemClock clock;
    std::unique_ptr<Store> store_;
};

}  // namespace

TEST_F(RecapEndToEndTest, TheDayFromTheCompanionsStoreAndItsWordsThroughTheRelay) {
    ASSERT_TRUE(companion.start({"HOME=" + home.path(), "XDG_RUNTIME_DIR=" + home.file("run"), "PATH=/usr/bin:/bin",
                                 "QUOBEL_PORT=" + std::to_string(freePort()), "TZ=Europe/Berlin",
                                 "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + home.file("run/no-bus")}));
    writeTheDay();
    ASSERT_TRUE(waitUntil([&] { return stored(); }))
        << store().events("c1").size() << " " << store().events("x1").size();

    LocalCalendar calendar(clock, "Europe/Berlin", "en_US");
    Summarizer summarizer(store(), calendar);
    const Recap::Context context{summarizer, runner, home.path()};
    FakeDefaults defaults;
    const Redactor redactor(home.path(), "", defaults, log);
    const Date day = *Time::parse(at("12:00:00"));

    Json payload = Recap::day(day, context, redactor);
    ASSERT_TRUE(payload.contains("story")) << payload.dump();
    EXPECT_EQ(payload.dump().find(planted), std::string::npos);
    Json cards = Json::object();
    for (const Json& card : payload["story"]["cards"]) cards[card["id"].get<std::string>()] = card["data"];
    ASSERT_TRUE(cards.contains("tests") && cards.contains("git") && cards.contains("files")) << cards.dump();
    EXPECT_EQ(cards["tests"]["runs"], 1);
    EXPECT_EQ(cards["files"]["added"], 5);  // the repository's commit, not the edit's patch
    std::vector<std::string> captions;
    for (const Json& scene : payload["story"]["scenes"]) captions.push_back(scene["root"]["c"][0]["p"]["text"]);
    EXPECT_NE(std::find(captions.begin(), captions.end(), "What it cost"), captions.end()) << payload.dump();
    const auto blocks = summarizer.day(day).blocks;
    const auto claude = std::find_if(blocks.begin(), blocks.end(), [](const auto& b) { return b.session == "c1"; });
    ASSERT_NE(claude, blocks.end());
    EXPECT_TRUE(payload["sessions"].contains(claude->id)) << payload["sessions"].dump();

    // The relay answers each of the three asks by its system text.
    LoopbackHttpServer relay([](const LoopbackHttpServer::Request& request) -> std::optional<std::string> {
        const std::string system = Json::parse(request.body)["system"];
        Json reply;
        if (system.find("Angle for this telling") != std::string::npos)
            reply = {{"title", "Sign-in arrives"}, {"headline", "Your agents added a login page and pushed it."},
                     {"modules", {"Login page", "Built 987654 widgets"}}};
        else if (system.find("art-direct") != std::string::npos)
            reply = {{"title", "A day"}, {"scenes", Json::array()}};
        else
            reply = {{"line", "added the login page, token " + planted}};
        const Json answer = {{"content", {{{"type", "text"}, {"text", "Here it is: " + reply.dump()}}}}};
        return LoopbackHttpServer::answer(200, answer.dump());
    });
    ASSERT_TRUE(defaults.set("llm.relay", relay.url("")));
    CurlHttp http;
    FakeSecretStore secrets;
    LLMClient client(http, secrets, defaults, {}, log);
    FakeRandom random;

    EXPECT_TRUE(Insights::refreshLLM(day, context, client, redactor, random, log));
    EXPECT_TRUE(Recap::refreshLLM(day, context, client, redactor, random, log));
    EXPECT_GE(SessionWords::refreshLLM(summarizer, client, redactor, log, day), 1);
    const auto requests = relay.requests();
    ASSERT_GE(requests.size(), 3u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.target, "/v1/messages");
        EXPECT_EQ(request.body.find(planted), std::string::npos) << request.body.substr(0, 300);
    }

    payload = Recap::day(day, context, redactor);
    EXPECT_EQ(payload["story"]["title"], "Sign-in arrives");
    EXPECT_EQ(payload["story"]["llm"], true);
    const Json opening = payload["story"]["scenes"][0]["root"]["c"];
    EXPECT_EQ(opening[2]["p"]["text"], "Your agents added a login page and pushed it.");
    EXPECT_EQ(opening.back()["p"]["data"], Json({{{"k", "built"}, {"text", "Login page"}}}));  // 987654 is in no fact

    const auto words = summarizer.day(day).blocks;
    const auto dressed = std::find_if(words.begin(), words.end(), [](const auto& b) { return b.session == "c1"; });
    ASSERT_NE(dressed, words.end());
    EXPECT_EQ(dressed->line, "added the login page, token <SECRET>");
    EXPECT_FALSE(log.contains(planted));
}
