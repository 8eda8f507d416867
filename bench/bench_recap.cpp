#include "RecapDay.hpp"

#include "kit/LocalCalendar.hpp"
#include "kit/recap/DayFacts.hpp"

#include <benchmark/benchmark.h>

namespace {

class StillClock final : public Clock {
public:
    int64_t nowMs() const override { return 1'761'490'800'000; }
    int64_t monotonicMs() const override { return 0; }
};

// The facts of a heavy day: 50,000 events in 40 sessions, 5,000 cards.
void factsOfAHeavyDay(benchmark::State& state) {
    StillClock clock;
    LocalCalendar calendar(clock, "Europe/Berlin", "en_US");
    const HeavyDay day;
    for (auto _ : state) benchmark::DoNotOptimize(Recap::facts("Sunday", day.blocks, day.events, calendar));
    state.SetItemsProcessed(state.iterations() * int64_t(day.events.size()));
}

}  // namespace

BENCHMARK(factsOfAHeavyDay)->Unit(benchmark::kMillisecond);
