// The real companion, as a phone sees it: from a line appended to a transcript to the paired
// Python phone holding its item (median and worst of 50), each line appended right after the
// last one arrived (/0) or after a random pause of up to one tick period (/1); and the process's
// resident memory idle and after a back-fill of the corpus.
#include "../tests/support/CorpusHome.hpp"
#include "../tests/support/PhonePeer.hpp"
#include "../tests/support/SocketPeer.hpp"
#include "../tests/support/TempDir.hpp"
#include "core/control/Control.hpp"
#include "kit/Text.hpp"
#include "kit/Time.hpp"
#include "platform/Clock.hpp"
#include "platform/Paths.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// The resident process in `home`, on its own port; killed when this goes.
class Companion {
public:
    Companion(const std::string& home, int port) : paths_(Paths::fromEnvironment({{"HOME", home}})) {
        std::vector<std::string> env{"HOME=" + home, "PATH=/usr/bin:/bin", "QUOBEL_PORT=" + std::to_string(port)};
        std::vector<char*> envp;
        for (auto& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string exe = REVEDOZOVEZ_EXE;
        char* argv[] = {exe.data(), nullptr};
        if (::posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
        for (int tries = 0; tries < 500 && !ask("status"); ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~Companion() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::optional<Control::Answer> ask(const std::string& tool) const {
        return Control::ask(Control::mcpPath(paths_), tool, Json::object()).answer;
    }
    // Resident memory in KiB.
    long rssKiB() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
        return 0;
    }
    const Paths& paths() const { return paths_; }

private:
    Paths paths_;
    pid_t pid_ = -1;
};

// One raw MCP tool call: the whole result, image items included.
Json mcpCall(const Paths& paths, const std::string& tool) {
    SocketPeer peer(Control::mcpPath(paths));
    peer.write(Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}, {"params", {{"name", tool}}}}.dump() + "\n");
    auto line = peer.readLine(std::chrono::seconds(30));
    return line ? Json::parse(*line)["result"] : Json();
}

// The pairing code as a phone's camera reads it: the "pair" tool's PNG through zbarimg.
std::string scannedPayload(const Paths& paths, const TempDir& folder) {
    const Json result = mcpCall(paths, "pair");
    const auto png = Text::fromBase64(result["content"][0].value("data", ""));
    if (!png) return {};
    const std::string file = folder.write("code.png", *png);
    std::string out;
    if (FILE* pipe = ::popen(("/usr/bin/zbarimg --quiet --raw -Sbinary '" + file + "' 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
        ::pclose(pipe);
    }
    return out;
}

void append(const std::string& path, const std::string& line) {
    std::ofstream(path, std::ios::app) << line << "\n";
}

std::string prompt(int n) {
    return Json{{"type", "user"}, {"sessionId", "bench"}, {"uuid", "u" + std::to_string(n)},
                {"timestamp", Time::string(Date{SystemClock().nowMs()})}, {"cwd", "/work"},
                {"message", {{"role", "user"}, {"content", "bench line " + std::to_string(n)}}}}
        .dump();
}

bool holds(const Json& sync, int n) {
    for (const auto& item : sync["items"])
        if (item["value"].is_object() &&
            item["value"].value("detail", Json::object()).value("text", "") == "bench line " + std::to_string(n))
            return true;
    return false;
}

void BM_AppendToPhone(benchmark::State& state) {
    for (auto _ : state) {
        TempDir home;
        std::filesystem::create_directories(home.file(".claude/projects/p"));
        const std::string transcript = home.file(".claude/projects/p/bench.jsonl");
        Companion companion(home.path(), 20000 + int(::getpid() % 20000));
        state.counters["rss_idle_kib"] = double(companion.rssKiB());

        PhonePeer phone;
        if (phone.pair(scannedPayload(companion.paths(), home)).contains("error")) {
            state.SkipWithError("the phone could not pair");
            return;
        }
        Json token = phone.ask({{"do", "sync"}})["token"];
        std::mt19937 random(20261216);
        std::uniform_int_distribution<int> pauseMs(0, 3000);
        std::vector<double> latencies;
        for (int n = 0; n < 50; ++n) {
            if (state.range(0) == 1) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs(random)));
            const auto started = Clock::now();
            append(transcript, prompt(n));
            bool held = false;
            while (!held && Clock::now() - started < std::chrono::seconds(30)) {
                const Json pushed = phone.ask({{"do", "push"}, {"timeout", 5}});
                if (!pushed.contains("push") || pushed["push"]["op"] != "changed") continue;
                const Json sync = phone.ask({{"do", "sync"}, {"token", token}});
                token = sync["token"];
                held = holds(sync, n);
            }
            latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        }
        std::sort(latencies.begin(), latencies.end());
        state.counters["latency_median_ms"] = latencies[latencies.size() / 2];
        state.counters["latency_worst_ms"] = latencies.back();
    }
}
BENCHMARK(BM_AppendToPhone)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

void BM_BackfillMemory(benchmark::State& state) {
    for (auto _ : state) {
        CorpusHome corpus;
        if (corpus.bytes() == 0) {
            state.SkipWithError(("no logs in the corpus folder " + Corpus::root()).c_str());
            return;
        }
        Companion companion(corpus.home(), 20000 + int((::getpid() + 1) % 20000));
        // Done when the count of today's events has stood still for three seconds.
        std::string last, now;
        int still = 0;
        while (still < 3) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            auto answer = companion.ask("status");
            now = answer ? answer->text : "";
            still = now == last ? still + 1 : 0;
            last = now;
        }
        state.counters["rss_after_backfill_kib"] = double(companion.rssKiB());
    }
}
BENCHMARK(BM_BackfillMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
