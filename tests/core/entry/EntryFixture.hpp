#pragma once
#include "core/entry/EntryContext.hpp"

#include "FakeClock.hpp"
#include "FakeProcessRunner.hpp"
#include "TempDir.hpp"
#include "platform/files/Paths.hpp"

#include <gtest/gtest.h>

#include <sstream>

// A temporary HOME with fake layers around the entry: a scripted resident copy (`resident`),
// a fake systemctl, a clock that moves only when the entry sleeps.
class EntryFixture : public ::testing::Test {
protected:
    struct Asked {
        std::string tool;
        nlohmann::json arguments;
    };

    TempDir home;
    Paths paths = Paths::fromEnvironment({{"HOME", home.path()}});
    FakeProcessRunner runner;
    FakeClock clock;
    std::ostringstream out;
    std::vector<Asked> asked;
    std::vector<std::pair<std::string, std::string>> alerts;
    int applicationRuns = 0;
    // What stands at the place of the resident process ("resident.lock"): free, it is taken
    // by the claim.
    LockState place;
    // What the claim finds instead, and the place is from then on: another start took it
    // between the look and the claim.
    std::optional<LockState> placeAtClaim;
    // What listens on "mcp.sock", and on "hook.sock"; by default nothing.
    LockState listening;
    LockState listeningOnHooks;
    // The place as a running copy holds it.
    const LockState heldByACopy{LockState::Kind::held, 4242, "vazezi-ruvuru", {}};
    // The resident copy; by default nothing answers.
    std::function<std::optional<Control::Answer>(const std::string& tool)> resident = [](const std::string&) {
        return std::optional<Control::Answer>();
    };
    // Whether a copy takes the calls it gives no answer to (it runs, but is busy or failing).
    bool runsSilently = false;
    // Whether it takes them and lets them wait until the caller gives up.
    bool neverAnswers = false;
    // A stand-in for the running executable, in a build folder.
    std::string executable = home.write("build/vazezi-ruvuru", "#!/bin/sh\n# the build\n");
    // The service's environment: a start with no word is the resident process.
    std::map<std::string, std::string> environment = {{"HOME", home.path()}, {"REVEDOZOVEZ_SERVICE", "1"}};
    const std::string systemctl = "/usr/bin/systemctl";
    // The state `systemctl --user is-system-running` prints while the user's manager runs.
    const ProcessRunner::Result managerRuns{true, "running\n"};

    EntryContext context() {
        return EntryContext{
            .paths = paths,
            .runner = runner,
            .clock = clock,
            .out = out,
            .executable = executable,
            .environment = environment,
            .appIcon = "<svg>app</svg>",
            .symbolicIcon = "<svg>symbolic</svg>",
            .systemctl = systemctl,
            .sleep = [this](double seconds) { clock.advance(seconds); },
            .ask = [this](const std::string& tool, const nlohmann::json& arguments) {
                asked.push_back({tool, arguments});
                auto answer = resident(tool);
                return Control::Asked{answer, answer.has_value() || runsSilently || neverAnswers,
                                      !answer && neverAnswers};
            },
            .alert = [this](const std::string& message, const std::string& informative) {
                alerts.emplace_back(message, informative);
            },
            .residentPlace = [this] { return place; },
            .socketPeer = [this](const std::string& path) {
                return path == Control::hookPath(paths) ? listeningOnHooks : listening;
            },
            .claimResident = [this] {
                if (placeAtClaim) place = *placeAtClaim;
                return place;
            },
            .application = [this] {
                ++applicationRuns;
                return 7;
            },
        };
    }

    // The systemctl argument lists run so far, the state asked for included.
    std::vector<std::vector<std::string>> systemctlRuns() const {
        std::vector<std::vector<std::string>> runs;
        for (const auto& call : runner.calls())
            if (call.path == systemctl) runs.push_back(call.arguments);
        return runs;
    }
};
