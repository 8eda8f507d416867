// The real companion, as a phone sees it: from a line appended to a transcript to the paired
// Python phone holding its item (median and worst of 50), each line appended right after the
// last one arrived (/0) or after a random pause of up to one tick period (/1); and a cold start on
// a copy of the corpus: time to every log read, peak memory and CPU time.
#include "ProcStatus.hpp"
#include "../tests/support/CorpusHome.hpp"
#include "../tests/support/PhonePeer.hpp"
#include "../tests/support/SocketPeer.hpp"
#include "../tests/support/TempDir.hpp"
#include "core/control/Control.hpp"
#include "kit/store/Store.hpp"
#include "kit/text/Text.hpp"
#include "kit/time/Time.hpp"
#include "platform/Clock.hpp"
#include "platform/files/Paths.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sqlite3.h>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// The resident process in `home`, on its own port; killed when this goes.
class Companion {
public:
    Companion(const std::string& home, int port) : paths_(Paths::fromEnvironment({{"HOME", home}})) {
        std::vector<std::string> env{"HOME=" + home, "PATH=/usr/bin:/bin", "QUOBEL_PORT=" + std::to_string(port),
                                     "REVEDOZOVEZ_SERVICE=1"};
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
    // A memory figure of /proc's status in KiB: "VmRSS" (resident now), "VmHWM" (its peak).
    long statusKiB(const std::string& field) const { return ProcStatus::kiB(field, pid_); }
    // User and system CPU time of all its threads so far.
    double cpuSeconds() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));  // past the name, which may hold blanks
        std::string field;
        double ticks = 0;
        for (int n = 3; fields >> field && n <= 15; ++n)
            if (n >= 14) ticks += std::stod(field);  // utime and stime
        return ticks / double(::sysconf(_SC_CLK_TCK));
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
        state.counters["rss_idle_kib"] = double(companion.statusKiB("VmRSS"));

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

// Where the reading of each log under `home` ends: just after its last line feed (logs without
// one are left out).
std::map<std::string, std::int64_t> logEnds(const std::string& home) {
    std::map<std::string, std::int64_t> ends;
    for (const auto& log : Corpus::logs(home, [](const std::string&) { return true; })) {
        std::ifstream file(log, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (const auto last = bytes.rfind('\n'); last != std::string::npos) ends[log] = std::int64_t(last + 1);
    }
    return ends;
}

// How far the store at `path` has read the logs: the first log not read to its end (none when
// all are) and, once all are, the event count.
struct Reading {
    std::optional<std::string> behind;
    std::int64_t events = 0;
};

Reading reading(const std::string& path, const std::map<std::string, std::int64_t>& ends) {
    Reading result{ends.empty() ? std::nullopt : std::optional(ends.begin()->first)};
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        std::map<std::string, std::int64_t> offsets;
        sqlite3_stmt* files = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT path, offset FROM files", -1, &files, nullptr) == SQLITE_OK) {
            while (sqlite3_step(files) == SQLITE_ROW) {
                const auto* file = reinterpret_cast<const char*>(sqlite3_column_text(files, 0));
                offsets[file ? file : ""] = sqlite3_column_int64(files, 1);
            }
            result.behind.reset();
            for (const auto& [log, end] : ends)
                if (const auto offset = offsets.find(log); offset == offsets.end() || offset->second != end) {
                    result.behind = log;
                    break;
                }
        }
        sqlite3_finalize(files);
        sqlite3_stmt* count = nullptr;
        if (!result.behind && sqlite3_prepare_v2(db, "SELECT count(*) FROM events", -1, &count, nullptr) == SQLITE_OK &&
            sqlite3_step(count) == SQLITE_ROW)
            result.events = sqlite3_column_int64(count, 0);
        sqlite3_finalize(count);
    }
    sqlite3_close(db);
    return result;
}

// A cold start of the real companion on a fresh copy of the corpus: from starting the process
// until its store holds every log read to its end (polled every 10 ms), with the process's peak
// and final resident memory and its CPU time by then.
void BM_ColdStart(benchmark::State& state) {
    for (auto _ : state) {
        CorpusHome corpus;
        if (corpus.bytes() == 0) {
            state.SkipWithError(("no logs in the corpus folder " + Corpus::root()).c_str());
            return;
        }
        const auto ends = logEnds(corpus.home());
        const std::string store = Store::defaultPath(Paths::fromEnvironment({{"HOME", corpus.home()}}), "");
        const auto started = Clock::now();
        Companion companion(corpus.home(), 20000 + int((::getpid() + 1) % 20000));
        Reading read = reading(store, ends);
        while (read.behind && Clock::now() - started < std::chrono::minutes(5)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            read = reading(store, ends);
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        state.SetIterationTime(seconds);
        state.counters["peak_rss_MB"] = double(companion.statusKiB("VmHWM")) / 1024.0;
        state.counters["rss_after_MB"] = double(companion.statusKiB("VmRSS")) / 1024.0;
        state.counters["cpu_s"] = companion.cpuSeconds();
        state.counters["events"] = double(read.events);
        state.counters["MB_per_s"] = double(corpus.bytes()) / 1e6 / seconds;
        if (read.behind)
            state.SkipWithError(("the companion had not read " + *read.behind + " to its end within five minutes").c_str());
    }
}
BENCHMARK(BM_ColdStart)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
