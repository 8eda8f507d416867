#include "RecapDay.hpp"

#include "kit/llm/SessionWords.hpp"
#include "kit/recap/DayFacts.hpp"
#include "kit/recap/DayLoader.hpp"
#include "kit/redact/Redactor.hpp"
#include "kit/store/Store.hpp"
#include "kit/story/DayPayload.hpp"
#include "kit/story/Insights.hpp"
#include "kit/story/RecapPrompt.hpp"
#include "kit/story/Story.hpp"
#include "kit/story/Validator.hpp"
#include "kit/summary/Summarizer.hpp"
#include "kit/time/LocalCalendar.hpp"
#include "platform/Log.hpp"
#include "platform/files/Defaults.hpp"
#include "platform/process/SpawnProcessRunner.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

class StillClock final : public Clock {
public:
    int64_t nowMs() const override { return 1'761'649'200'000; }  // 2025-10-28T11:00:00Z
    int64_t monotonicMs() const override { return 0; }
};

class NoLog final : public Log {
public:
    void write(std::string_view) override {}
};

// The facts of a heavy day: 50,000 events in 40 sessions, 5,000 cards.
void factsOfAHeavyDay(benchmark::State& state) {
    StillClock clock;
    LocalCalendar calendar(clock, "Europe/Berlin", "en_US");
    const HeavyDay day;
    for (auto _ : state) benchmark::DoNotOptimize(Recap::facts("Sunday", day.blocks, day.list, calendar));
    state.SetItemsProcessed(state.iterations() * int64_t(day.events.size()));
}

// Insights, candidate cards and the version-2 story of the heavy day, together.
void storyOfAHeavyDay(benchmark::State& state) {
    StillClock clock;
    LocalCalendar calendar(clock, "Europe/Berlin", "en_US");
    const HeavyDay day;
    const Recap::Facts facts = Recap::facts("Sunday", day.blocks, day.list, calendar);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Insights::compute(facts, day.blocks, day.list, calendar));
        benchmark::DoNotOptimize(Recap::candidates(facts));
        const auto templ = Recap::templateStory(facts, "day", "2025-10-26", std::nullopt, std::nullopt);
        benchmark::DoNotOptimize(Recap::v2Story(facts, "day", "2025-10-26", templ, std::nullopt));
    }
}

// The user prompt of the LLM recap for the heavy day.
void promptOfAHeavyDay(benchmark::State& state) {
    StillClock clock;
    LocalCalendar calendar(clock, "Europe/Berlin", "en_US");
    const HeavyDay day;
    const Recap::Facts facts = Recap::facts("Sunday", day.blocks, day.list, calendar);
    for (auto _ : state) benchmark::DoNotOptimize(Recap::promptV2(facts));
}

class NoDefaults final : public Defaults {
public:
    std::optional<nlohmann::json> get(const std::string&) const override { return std::nullopt; }
    bool set(const std::string&, const nlohmann::json&) override { return false; }
    bool remove(const std::string&) override { return false; }
};

// Validating a largest tree: 9 scenes of about 27 nodes each, 250 nodes in all.
void composeALargestTree(benchmark::State& state) {
    StillClock clock;
    LocalCalendar calendar(clock, "Europe/Berlin", "en_US");
    const HeavyDay day;
    const Recap::Facts facts = Recap::facts("Sunday", day.blocks, day.list, calendar);
    static const char* data[] = {"GitStory", "TopCommands", "DiffStat", "AppBubbles", "SessionList",
                                 "ProjectCards", "AgentCards", "Heatmap", "ToolList"};
    static const char* sources[] = {"git_log", "top_commands", "top_files", "apps", "sessions",
                                    "projects", "by_agent", "hourly", "tools"};
    nlohmann::json scenes = nlohmann::json::array();
    for (int s = 0; s < 9; ++s) {
        nlohmann::json children = nlohmann::json::array(
            {{{"t", "Caption"}, {"p", {{"text", "What happened today in part " + std::to_string(s % 3)}}}},
             {{"t", data[s]}, {"p", {{"data", sources[s]}}}},
             {{"t", "BigNumber"}, {"p", {{"value", "$facts.commands"}, {"label", "runs"}}}}});
        for (int i = 0; i < 24; ++i) children.push_back({{"t", "Divider"}});
        scenes.push_back({{"duration", 5000}, {"accent", s % 2}, {"root", {{"t", "Column"}, {"c", children}}}});
    }
    const nlohmann::json tree = {{"title", "A day"}, {"palette", "mint"}, {"mood", "soft"}, {"seed", 7}, {"scenes", scenes}};
    NoDefaults defaults;
    NoLog log;
    const Redactor redactor("/home/u", "Ann Lee", defaults, log);
    for (auto _ : state) benchmark::DoNotOptimize(Recap::composeV2(facts, tree, redactor, log));
}

// A store holding 26 October 2025 as a heavy day and the 14 days before it, heavy or light,
// each with a stored "git:" record so that git never runs.
class RecapStore {
public:
    explicit RecapStore(bool heavyBefore)
        : folder_(std::filesystem::temp_directory_path() / ("bench-recap-" + std::to_string(::getpid()))),
          store_((std::filesystem::create_directories(folder_), (folder_ / "store.sqlite").string()), log_, clock_),
          calendar_(clock_, "Europe/Berlin", "en_US"), summarizer_(store_, calendar_),
          context_{summarizer_, runner_, folder_.string()} {
        for (int day = 12; day <= 26; ++day) {
            const bool heavy = day == 26 || heavyBefore;
            const HeavyDay events = heavy ? HeavyDay(40, 1250, 125, day) : HeavyDay(4, 50, 10, day);
            (void)store_.transaction([&] {
                for (const Event& event : events.events) (void)store_.upsert(event);
            });
            const std::string key = "2025-10-" + std::to_string(day);
            (void)store_.set("git:" + key, Recap::GitDay{key, {{"c", "a.ts", "project-1", 3, 1}}, {}}.text());
        }
    }
    ~RecapStore() { std::filesystem::remove_all(folder_); }
    const Recap::Context& context() const { return context_; }

private:
    std::filesystem::path folder_;
    NoLog log_;
    StillClock clock_;
    Store store_;
    LocalCalendar calendar_;
    Summarizer summarizer_;
    SpawnProcessRunner runner_;
    Recap::Context context_;
};

void loadHeavyDay(benchmark::State& state) {
    const RecapStore store(state.range(0) != 0);
    const Date date = *Time::parse("2025-10-26T12:00:00Z");
    for (auto _ : state) benchmark::DoNotOptimize(Recap::load(date, store.context()));
}

// The whole payload of the heavy day: load, insights, stored words, scenes and segment stories.
void payloadOfAHeavyDay(benchmark::State& state) {
    const RecapStore store(false);
    NoDefaults defaults;
    NoLog log;
    const Redactor redactor("/home/u", "Ann Lee", defaults, log);
    const Date date = *Time::parse("2025-10-26T12:00:00Z");
    for (auto _ : state) benchmark::DoNotOptimize(Recap::day(date, store.context(), redactor));
}

// The LLM digest of a segment of 1,000 events (the first 400 give lines).
void digestOfALongSegment(benchmark::State& state) {
    const HeavyDay day(1, 1000, 125);
    NoDefaults defaults;
    NoLog log;
    const Redactor redactor("/home/u", "Ann Lee", defaults, log);
    for (auto _ : state) benchmark::DoNotOptimize(SessionWords::digest(day.blocks[0], day.events, redactor));
}

}  // namespace

BENCHMARK(factsOfAHeavyDay)->Unit(benchmark::kMillisecond);
BENCHMARK(storyOfAHeavyDay)->Unit(benchmark::kMillisecond);
BENCHMARK(promptOfAHeavyDay)->Unit(benchmark::kMillisecond);
BENCHMARK(composeALargestTree)->Unit(benchmark::kMillisecond);
// 0: a heavy day beside 14 light ones; 1: 15 heavy days (the 15 uncached day reads).
BENCHMARK(loadHeavyDay)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(payloadOfAHeavyDay)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(digestOfALongSegment)->Unit(benchmark::kMillisecond);
