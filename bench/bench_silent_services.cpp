// The companion with logind, polkit and the desktop's screen saver owning their names on its
// buses and never answering: how long until its MCP socket answers, the slowest of five
// "status" calls made while a keep_awake start waits on those services, and how long the
// keep_awake start and stop take (they may wait, within the bounds of their calls). A
// REVEDOZOVEZ_EXE in the environment names another build to measure, such as an earlier one.
#include "../tests/support/FreePort.hpp"
#include "../tests/support/SilentServices.hpp"
#include "../tests/support/TempDir.hpp"
#include "../tests/support/WaitUntil.hpp"
#include "core/control/Control.hpp"
#include "platform/Paths.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <spawn.h>
#include <sys/wait.h>

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string executable() {
    const char* other = std::getenv("REVEDOZOVEZ_EXE");
    return other && *other ? other : REVEDOZOVEZ_EXE;
}

// The resident process with its buses on `services`; killed when this goes.
class Companion {
public:
    Companion(const TempDir& home, const SilentServices& services)
        : paths_(Paths::fromEnvironment({{"HOME", home.path()}})) {
        std::filesystem::create_directories(home.file("run"));
        std::vector<std::string> env{"HOME=" + home.path(), "XDG_RUNTIME_DIR=" + home.file("run"), "PATH=/usr/bin:/bin",
                                     "QUOBEL_PORT=" + std::to_string(freePort()),
                                     "DBUS_SYSTEM_BUS_ADDRESS=" + services.address(),
                                     "DBUS_SESSION_BUS_ADDRESS=" + services.address(), "REVEDOZOVEZ_SERVICE=1"};
        std::vector<char*> envp;
        for (auto& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string exe = executable();
        char* argv[] = {exe.data(), nullptr};
        if (::posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
    }
    ~Companion() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::optional<Control::Answer> ask(const std::string& tool, const Json& arguments = Json::object()) const {
        return Control::ask(Control::mcpPath(paths_), tool, arguments).answer;
    }

private:
    Paths paths_;
    pid_t pid_ = -1;
};

void BM_SilentSystemServices(benchmark::State& state) {
    for (auto _ : state) {
        SilentServices services;
        if (!services.ready()) return state.SkipWithError("the silent services did not start");
        TempDir home;
        const auto launched = Clock::now();
        Companion companion(home, services);
        if (!waitUntil([&] { return companion.ask("status").has_value(); }, std::chrono::seconds(60)))
            return state.SkipWithError("the MCP socket never answered");
        state.counters["socket_s"] = secondsSince(launched);

        const auto asked = Clock::now();
        auto start = std::async(std::launch::async, [&] {
            auto answer = companion.ask("keep_awake", {{"action", "start"}, {"hours", 1}});
            return std::make_pair(answer, secondsSince(asked));
        });
        double slowest = 0;
        bool waited = true;
        for (int n = 0; n < 5; ++n) {
            const auto before = Clock::now();
            if (!companion.ask("status")) return state.SkipWithError("status did not answer");
            slowest = std::max(slowest, secondsSince(before));
            waited = waited && start.wait_for(std::chrono::seconds(0)) == std::future_status::timeout;
        }
        state.counters["status_while_waiting_s"] = slowest;
        state.counters["start_still_waiting"] = waited ? 1 : 0;
        state.counters["keep_awake_start_s"] = start.get().second;

        const auto stopping = Clock::now();
        if (!companion.ask("keep_awake", {{"action", "stop"}})) return state.SkipWithError("stop did not answer");
        state.counters["keep_awake_stop_s"] = secondsSince(stopping);
    }
}
BENCHMARK(BM_SilentSystemServices)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
