// The companion with logind, polkit and the desktop's screen saver owning their names on its
// buses and never answering: how long until its MCP socket answers; five keep_awake starts
// asked at once, as several agents may, and the slowest of five "status" calls made while they
// wait; how long the first and the last start take (they may wait, within the bounds of their
// questions) and then a stop with no session. A REVEDOZOVEZ_EXE in the environment names
// another build to measure, such as an earlier one.
#include "../tests/support/Companion.hpp"
#include "../tests/support/FreePort.hpp"
#include "../tests/support/SilentServices.hpp"
#include "../tests/support/TempDir.hpp"
#include "core/control/Control.hpp"
#include "platform/files/Paths.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <vector>

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string executable() {
    const char* other = std::getenv("REVEDOZOVEZ_EXE");
    return other && *other ? other : REVEDOZOVEZ_EXE;
}

void BM_SilentSystemServices(benchmark::State& state) {
    for (auto _ : state) {
        SilentServices services;
        if (!services.ready()) return state.SkipWithError("the silent services did not start");
        TempDir home;
        std::filesystem::create_directories(home.file("run"));
        const std::string socket = Control::mcpPath(Paths::fromEnvironment({{"HOME", home.path()}}));
        const auto ask = [&](const std::string& tool, const Json& arguments = Json::object()) {
            return Control::ask(socket, tool, arguments).answer;
        };
        const auto launched = Clock::now();
        Companion companion(executable());
        if (!companion.start({"HOME=" + home.path(), "XDG_RUNTIME_DIR=" + home.file("run"), "PATH=/usr/bin:/bin",
                              "QUOBEL_PORT=" + std::to_string(freePort()),
                              "DBUS_SYSTEM_BUS_ADDRESS=" + services.address(),
                              "DBUS_SESSION_BUS_ADDRESS=" + services.address()}))
            return state.SkipWithError("the MCP socket never answered");
        state.counters["socket_s"] = secondsSince(launched);

        const auto asked = Clock::now();
        std::vector<std::future<double>> starts;
        for (int n = 0; n < 5; ++n)
            starts.push_back(std::async(std::launch::async, [&] {
                (void)ask("keep_awake", {{"action", "start"}, {"hours", 1}});
                return secondsSince(asked);
            }));
        double slowest = 0;
        for (int n = 0; n < 5; ++n) {
            const auto before = Clock::now();
            if (!ask("status")) return state.SkipWithError("status did not answer");
            slowest = std::max(slowest, secondsSince(before));
        }
        state.counters["status_while_waiting_s"] = slowest;
        std::vector<double> answered;
        for (auto& start : starts) answered.push_back(start.get());
        state.counters["first_start_s"] = *std::min_element(answered.begin(), answered.end());
        state.counters["last_start_s"] = *std::max_element(answered.begin(), answered.end());

        const auto stopping = Clock::now();
        if (!ask("keep_awake", {{"action", "stop"}})) return state.SkipWithError("stop did not answer");
        state.counters["stop_without_session_s"] = secondsSince(stopping);
    }
}
BENCHMARK(BM_SilentSystemServices)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
