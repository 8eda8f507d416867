#include "core/parsers/CodexParser.hpp"

#include "kit/json/JsonAccess.hpp"
#include "kit/store/Store.hpp"
#include "kit/summary/Summarizer.hpp"

#include "ApplyParseOut.hpp"
#include "Corpus.hpp"
#include "FakeClock.hpp"
#include "FakeLog.hpp"
#include "TestRedactor.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <map>
#include <set>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

struct Usage {
    double in = 0;
    double cache = 0;
    double out = 0;
};

// What a rollout says it used in all: its last running total, in the parser's terms (input
// without the cached part).
std::optional<Usage> lastTotal(const fs::path& rollout) {
    std::optional<Usage> total;
    std::ifstream file(rollout);
    for (std::string line; std::getline(file, line);) {
        const auto record = decodeRecord(line);
        if (!record || CodexParser::kind(*record) != "event_msg/token_count") continue;
        const Json info = record->at("payload").value("info", Json());
        if (!info.is_object() || !info.contains("total_token_usage")) continue;
        const Json& t = info["total_token_usage"];
        const double cached = t.value("cached_input_tokens", 0.0);
        total = Usage{t.value("input_tokens", 0.0) - cached, cached, t.value("output_tokens", 0.0)};
    }
    return total;
}

// One rollout read into a store of its own as the ingester reads it: every line fed to the
// parser and what it makes stored; `seen` gets each record with its output.
struct ReadRollout {
    FakeLog log;
    FakeClock clock;
    Store store{":memory:", log, clock};
    CodexParser parser{"/home/u", testRedactor("/home/u")};
    int lines = 0;

    ReadRollout(const fs::path& rollout, const std::function<void(const Json&, const ParseOut&)>& seen) {
        std::ifstream file(rollout);
        for (std::string line; std::getline(file, line);) {
            ++lines;
            const auto record = decodeRecord(line);
            EXPECT_TRUE(record) << "bad line " << lines;
            if (!record) continue;
            const ParseOut out = parser.feed(*record);
            EXPECT_TRUE(applyTo(store, out)) << "line " << lines << " is not stored";
            seen(*record, out);
        }
    }
};

}  // namespace

TEST(CodexCorpus, EveryExecCommandWithACommandTextIsACommandWithItsExitStatus) {
    const auto rollouts = Corpus::codexRollouts();
    if (rollouts.empty()) GTEST_SKIP() << "no Codex rollouts in the corpus folder " << Corpus::root();

    std::size_t allCalls = 0;
    for (const fs::path rollout : rollouts) {
        SCOPED_TRACE(rollout.filename().string());
        // From the records themselves: each exec_command call with a command text, and the exit
        // code of its end record where it has one.
        std::set<std::string> calls;
        std::map<std::string, double> ends;
        ReadRollout read(rollout, [&](const Json& record, const ParseOut&) {
            const Json& payload = record.at("payload");
            const std::string kind = CodexParser::kind(record);
            if (kind == "response_item/function_call" && payload.value("name", "") == "exec_command") {
                const auto args = json(payload.value("arguments", ""));
                if (args && args->is_object() && args->value("cmd", Json()).is_string()) calls.insert(payload.at("call_id"));
            }
            if (kind == "event_msg/exec_command_end" && calls.contains(payload.value("call_id", "")))
                ends[payload.at("call_id")] = payload.at("exit_code").get<double>();
        });

        const std::vector<Event> events = read.store.events(read.parser.session);
        std::map<std::string, const Event*> commands;
        for (const auto& event : events)
            if (event.type == "terminal") commands[event.src.ref] = &event;
        EXPECT_EQ(commands.size(), calls.size());
        std::map<double, int> exitCodes;
        for (const auto& id : calls) {
            SCOPED_TRACE(id);
            ASSERT_TRUE(commands.contains(id));
            const Event& command = *commands[id];
            EXPECT_TRUE(textAt(command.detail, "command"));
            const auto exitCode = numberAt(command.detail, "exit_code");
            ASSERT_TRUE(exitCode);
            if (ends.contains(id)) {
                EXPECT_EQ(*exitCode, ends[id]);
            }
            EXPECT_EQ(command.status, *exitCode == 0 ? "ok" : "error");
            ++exitCodes[*exitCode];
        }

        std::size_t carded = 0;
        for (const auto& card : Summarizer::commandCards(events)) {
            carded += std::size_t(card.repeats);
            EXPECT_TRUE(card.exit_code) << card.full;
        }
        EXPECT_EQ(carded, calls.size());

        std::cout << rollout.filename().string() << ": " << calls.size() << " exec_command calls with a command, "
                  << ends.size() << " with an end record; exit codes:";
        for (const auto& [code, count] : exitCodes) std::cout << " " << code << "×" << count;
        std::cout << "\n";
        allCalls += calls.size();
    }
    std::cout << allCalls << " exec_command calls with a command in all\n";
}

TEST(CodexCorpus, EveryRolloutParsesAndCountsItsUsageOnce) {
    const auto rollouts = Corpus::codexRollouts();
    if (rollouts.empty()) GTEST_SKIP() << "no Codex rollouts in the corpus folder " << Corpus::root();

    for (const fs::path rollout : rollouts) {
        SCOPED_TRACE(rollout.filename().string());
        std::map<std::string, int> eventsPerType;
        std::map<std::string, int> unknownKinds;
        ReadRollout read(rollout, [&](const Json& record, const ParseOut& out) {
            for (const auto& event : out.events) ++eventsPerType[event.type];
            const std::string kind = CodexParser::kind(record);
            if (out.events.empty() && out.meta.empty() && !CodexParser::known().contains(kind)) ++unknownKinds[kind];
        });

        std::cout << rollout.filename().string() << ": " << read.lines << " lines\n  events:";
        for (const auto& [type, count] : eventsPerType) std::cout << " " << type << "=" << count;
        std::cout << "\n  unknown kinds:";
        for (const auto& [kind, count] : unknownKinds) std::cout << " " << kind << "=" << count;
        std::cout << "\n";

        Usage stored;
        for (const auto& event : read.store.events(read.parser.session)) {
            if (event.type != "usage") continue;
            stored.in += numberAt(event.detail, "in").value_or(0);
            stored.cache += numberAt(event.detail, "cache").value_or(0);
            stored.out += numberAt(event.detail, "out").value_or(0);
        }
        const Usage total = lastTotal(rollout).value_or(Usage{});
        EXPECT_EQ(stored.in, total.in);
        EXPECT_EQ(stored.cache, total.cache);
        EXPECT_EQ(stored.out, total.out);
    }
}
