#include "core/parsers/CodexParser.hpp"

#include "kit/Store.hpp"

#include "ApplyParseOut.hpp"
#include "TestRedactor.hpp"
#include "Corpus.hpp"
#include "FakeClock.hpp"
#include "FakeLog.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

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

}  // namespace

TEST(CodexCorpus, EveryRolloutParsesAndCountsItsUsageOnce) {
    const auto rollouts = Corpus::codexRollouts();
    if (rollouts.empty()) GTEST_SKIP() << "no Codex rollouts in the corpus folder " << Corpus::root();

    for (const fs::path rollout : rollouts) {
        SCOPED_TRACE(rollout.filename().string());
        FakeLog log;
        FakeClock clock;
        Store store(":memory:", log, clock);
        CodexParser parser("/home/u", testRedactor("/home/u"));
        std::map<std::string, int> eventsPerType;
        std::map<std::string, int> unknownKinds;
        std::ifstream file(rollout);
        int lineNumber = 0;
        for (std::string line; std::getline(file, line);) {
            ++lineNumber;
            const auto record = decodeRecord(line);
            ASSERT_TRUE(record) << "bad line " << lineNumber;
            const ParseOut out = parser.feed(*record);
            EXPECT_TRUE(applyTo(store, out)) << "line " << lineNumber << " is not stored";
            for (const auto& event : out.events) ++eventsPerType[event.type];
            const std::string kind = CodexParser::kind(*record);
            if (out.events.empty() && out.meta.empty() && !CodexParser::known().contains(kind)) ++unknownKinds[kind];
        }

        std::cout << rollout.filename().string() << ": " << lineNumber << " lines\n  events:";
        for (const auto& [type, count] : eventsPerType) std::cout << " " << type << "=" << count;
        std::cout << "\n  unknown kinds:";
        for (const auto& [kind, count] : unknownKinds) std::cout << " " << kind << "=" << count;
        std::cout << "\n";

        Usage stored;
        for (const auto& event : store.events(parser.session)) {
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
