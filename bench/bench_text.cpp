#include "kit/text/Text.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string repeated(const std::string& piece, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += piece;
    return text;
}

void characterCount(benchmark::State& state, const std::string& piece) {
    const std::string text = repeated(piece, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Text::characterCount(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void asciiCount(benchmark::State& state) { characterCount(state, "ls -la src/kit && make\n"); }
void unicodeCount(benchmark::State& state) { characterCount(state, "caf\u00E9 \U0001F468\u200D\U0001F469 e\u0301 "); }

void prefixCut(benchmark::State& state) {
    const std::string text = repeated("r\u00E9sum\u00E9 \U0001F1EB\U0001F1F7 ", 100'000);
    for (auto _ : state) benchmark::DoNotOptimize(Text::prefix(text, static_cast<std::size_t>(state.range(0))));
}

}  // namespace

BENCHMARK(asciiCount)->Arg(100)->Arg(100'000);
BENCHMARK(unicodeCount)->Arg(100)->Arg(100'000);
BENCHMARK(prefixCut)->Arg(80)->Arg(2000);
