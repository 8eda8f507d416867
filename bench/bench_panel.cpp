// The panel's 2 s refresh against a day of 10,000 and 100,000 events: today's counts as bound
// statements (what the refresh runs off the main loop), the same counts by decoding every event
// of the day (the way it was first described), and the main loop's share of one refresh.
#include "FakeClock.hpp"
#include "ManualExecutor.hpp"
#include "core/panel/Model.hpp"
#include "core/panel/TodayCounts.hpp"
#include "kit/store/Store.hpp"
#include "kit/time/LocalCalendar.hpp"
#include "platform/Log.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace {

class QuietLog final : public Log {
public:
    void write(std::string_view) override {}
};

constexpr Date now{1'741'608'000'000};  // 13:00 in Berlin

// A file store holding `count` events spread over the morning, 40 sessions.
class DayStore {
public:
    explicit DayStore(std::int64_t count) {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench_panel.XXXXXX").string();
        folder_ = mkdtemp(pattern.data());
        store_ = std::make_unique<Store>(folder_ + "/quobel.sqlite", log_, clock_);
        const std::int64_t spanMs = 12 * 3600'000;
        (void)store_->transaction([&] {
            for (std::int64_t n = 0; n < count; ++n) {
                Event e(Time::string(Date{now.ms - spanMs + n * spanMs / count}), n % 50 ? "claude-code" : "system",
                        "session-" + std::to_string(n % 40), "tool", "ok", "Bash", Src{"cc-jsonl", std::to_string(n)});
                (void)store_->upsert(e);
            }
        });
    }
    ~DayStore() {
        store_.reset();
        std::filesystem::remove_all(folder_);
    }
    Store& store() { return *store_; }
    const LocalCalendar& calendar() const { return calendar_; }

private:
    QuietLog log_;
    FakeClock clock_{now.ms};
    LocalCalendar calendar_{clock_, "Europe/Berlin"};
    std::string folder_;
    std::unique_ptr<Store> store_;
};

void BM_TodayCounts(benchmark::State& state) {
    DayStore day(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(todayCounts(day.store(), day.calendar(), now));
}
BENCHMARK(BM_TodayCounts)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_TodayCountsByDecoding(benchmark::State& state) {
    DayStore day(state.range(0));
    for (auto _ : state) {
        std::set<std::string> sessions;
        for (const Event& event : day.store().events(day.calendar().startOfDay(now), Date{now.ms + 60'000}))
            if (event.agent != "system") sessions.insert(event.session);
        benchmark::DoNotOptimize(sessions.size());
    }
}
BENCHMARK(BM_TodayCountsByDecoding)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The store's part runs on `work`, outside the measured time.
class StoreCore final : public PanelCore {
public:
    explicit StoreCore(DayStore& day) : day_(day) {}
    std::optional<LocalPairing> pairing() const override { return LocalPairing{"key", true}; }
    std::string syncStatus() const override { return "Synced"; }
    void pair(std::function<void(LocalPairing)>, std::function<void(const std::string&)>) override {}
    void unpair(std::function<void()>) override {}
    void markDirty() override {}
    std::optional<std::string> qr(const std::string&) const override { return {}; }
    Permissions::Grants grants() const override { return {}; }
    void readGrants(std::function<void(const Permissions::Grants&)> done) override { done({}); }
    void requestPermission(const std::string&) override {}
    std::string captureStatus() const override { return "on"; }
    std::optional<std::string> driftNote() const override { return std::nullopt; }
    void rescan(int, std::function<void()>) override {}
    Today today(Date at) override { return todayCounts(day_.store(), day_.calendar(), at); }

private:
    DayStore& day_;
};

void BM_RefreshMainLoopShare(benchmark::State& state) {
    DayStore day(state.range(0));
    StoreCore core(day);
    FakeClock clock{now.ms};
    ManualExecutor main(&clock), work(&clock);
    Panel::Model model({core, main, work, clock});
    int observed = 0;
    model.observe([&] {
        ++observed;
        return true;
    });
    for (auto _ : state) {
        model.tick();
        const auto start = std::chrono::steady_clock::now();
        main.runAll();
        auto mainTime = std::chrono::steady_clock::now() - start;
        work.runAll();
        const auto resumed = std::chrono::steady_clock::now();
        main.runAll();
        mainTime += std::chrono::steady_clock::now() - resumed;
        state.SetIterationTime(std::chrono::duration<double>(mainTime).count());
    }
    benchmark::DoNotOptimize(observed);
}
BENCHMARK(BM_RefreshMainLoopShare)->Arg(10'000)->Arg(100'000)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);

}  // namespace
