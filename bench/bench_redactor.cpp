// Redaction throughput in MB/s: the texts of the real agent logs in the corpus, 100 KB
// adversarial texts made to hit the rules' worst cases, and each shape of a label and its value
// at 100 KB and at 1 MB, whose times must grow with the size alone.
#include "kit/redact/Redactor.hpp"
#include "platform/Log.hpp"
#include "platform/files/Defaults.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <random>

namespace {

class NoDefaults final : public Defaults {
public:
    std::optional<nlohmann::json> get(const std::string&) const override { return std::nullopt; }
    [[nodiscard]] bool set(const std::string&, const nlohmann::json&) override { return false; }
    bool remove(const std::string&) override { return false; }
};

class CountingLog final : public Log {
public:
    void write(std::string_view) override { ++lines; }
    int lines = 0;
};

NoDefaults defaults;
CountingLog failures;
const Redactor redactor("/home/alice", "Alice Smith", defaults, failures);

void collectTexts(const nlohmann::json& value, std::vector<std::string>& texts) {
    if (value.is_string()) texts.push_back(value.get<std::string>());
    else if (value.is_structured())
        for (const auto& item : value) collectTexts(item, texts);
}

// The corpus folder; REVEDOZOVEZ_CORPUS in the environment overrides the built-in path.
std::string corpusDir() {
    const char* overridden = std::getenv("REVEDOZOVEZ_CORPUS");
    return overridden ? overridden : REVEDOZOVEZ_CORPUS;
}

// Every text value of every record of the corpus's JSON-lines logs.
const std::vector<std::string>& corpusTexts() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> found;
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator it(corpusDir(), error), end; !error && it != end;
             it.increment(error)) {
            if (it->path().extension() != ".jsonl") continue;
            std::ifstream file(it->path());
            for (std::string line; std::getline(file, line);)
                collectTexts(nlohmann::json::parse(line, nullptr, false), found);
        }
        return found;
    }();
    return texts;
}

void redact(benchmark::State& state, const std::vector<std::string>& texts) {
    std::size_t bytes = 0;
    for (const auto& text : texts) bytes += text.size();
    failures.lines = 0;
    for (auto _ : state)
        for (const auto& text : texts) benchmark::DoNotOptimize(redactor(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["withheld"] = failures.lines;
}

void corpus(benchmark::State& state) {
    if (corpusTexts().empty()) {
        state.SkipWithError(("no corpus at " + corpusDir()).c_str());
        return;
    }
    redact(state, corpusTexts());
}

std::string repeated(const std::string& piece, std::size_t size = 100'000) {
    std::string text;
    while (text.size() < size) text += piece;
    return text;
}

std::string random(std::string_view alphabet) {
    std::mt19937 generator(7);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string text;
    while (text.size() < 100'000) text += alphabet[pick(generator)];
    return text;
}

void adversarial(benchmark::State& state, const std::string& text) { redact(state, {text}); }

// `head` and then `piece` again and again, to the size asked.
void shape(benchmark::State& state, const std::string& head, const std::string& piece) {
    redact(state, {head + repeated(piece, static_cast<std::size_t>(state.range(0)))});
}

}  // namespace

BENCHMARK(corpus)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(adversarial, keykey, repeated("key"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(adversarial, letters, random("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(adversarial, base64,
                  random("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(adversarial, jwtStarts, repeated("eyJ-"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(adversarial, schemeLetters, repeated("ab1.+"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(adversarial, mailLocalParts, repeated("a.b+c"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(adversarial, assignments, repeated("key=\"x' token: 'y\" "))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(adversarial, listBelowLabel, "tokens:\n" + repeated("  - a1\n"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(adversarial, labelledLists, repeated("**Tokens:**\n- a\n\n- b: c\n"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(adversarial, tableRows, repeated("| key | x |\n"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(adversarial, tableCells, repeated("| key "))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(adversarial, emphasisTags, repeated("key</b></strong>"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(adversarial, shortBase64Runs, repeated(random("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789").substr(0, 199) + " "))
    ->Unit(benchmark::kMillisecond);

// Each shape of a label and its value, many times over or as one long value.
#define SHAPE(name, head, piece) \
    BENCHMARK_CAPTURE(shape, name, head, piece)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)
SHAPE(assignmentsOnLines, "", "password := \"x y\" and **token**: **a b**\nDB_PASSWORD: S3cr3t\n=== RUN\n");
SHAPE(escapedJsonMembers, "", R"({\"user\":\"bob\",\"password\":\"a\\\"b\"} )");
SHAPE(namesThenValues, "env:\n", "- name: DB_PASSWORD\n  value: hunter2\n- name: LOG_LEVEL\n  value: debug\n");
SHAPE(oneLongList, "tokens:\n", "  - a1\n    continued\n  1. \"quoted\n# note\n");
SHAPE(labelledLists, "", "Tokens:\n1. a\n- b: c\n\nFixed the token:\n- d\n");
SHAPE(oneLongBlock, "password: |\n", "  line of the block\n\n");
SHAPE(oneLongFence, "Here is the api key:\n```\n", "line of the block\n");
SHAPE(fencesBelowLabels, "", "password:\n```\nx\n```\nTo reset your password:\n~~~\ny\n~~~\n");
SHAPE(oneLongTable, "| user | password |\n|---|---|\n", "| bob | x | token | y |\n");
SHAPE(dottedDomain, "a@", "b1.");
