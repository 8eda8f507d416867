// The real companion starting with its settings file or its keep-awake marker replaced by
// something it must not wait on or read whole: it still starts, answers and stays small.
#include "CompanionTest.hpp"
#include "SocketPeer.hpp"
#include "WaitUntil.hpp"
#include "core/control/Control.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Damage {
    const char* name;
    std::function<void(const std::string& path)> make;
};

const Damage damages[] = {
    {"Fifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
    {"LinkToDevZero", [](const std::string& path) { fs::create_symlink("/dev/zero", path); }},
    {"Folder", [](const std::string& path) { fs::create_directory(path); }},
    // Sparse: 300 MB read whole, at no cost to the disk.
    {"OverTheCap",
     [](const std::string& path) {
         std::ofstream(path).put('{');
         fs::resize_file(path, 300'000'000);
     }},
    {"FiveMegabytesOfBrackets", [](const std::string& path) { std::ofstream(path) << std::string(5 << 20, '['); }},
};

enum class Which { settings, marker };

struct Case {
    Which which;
    const Damage* damage;
};

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return std::string(info.param.which == Which::settings ? "Settings" : "Marker") + info.param.damage->name;
}

std::vector<Case> cases() {
    std::vector<Case> all;
    for (const Which which : {Which::settings, Which::marker})
        for (const auto& damage : damages) all.push_back({which, &damage});
    return all;
}

// The peak resident memory of a process, in kB; 0 when it cannot be read.
long peakKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return 0;
}

class StartUpFilesTest : public CompanionTest, public ::testing::WithParamInterface<Case> {
protected:
    // Whether MCP "status" is answered within `limit`; each try is bounded, so that a companion
    // that accepted the connection but never answers cannot hold the test.
    bool answersStatus(std::chrono::seconds limit) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        const std::string request = nlohmann::json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"},
                                                   {"params", {{"name", "status"}, {"arguments", nlohmann::json::object()}}}}
                                        .dump() + "\n";
        return waitUntil(
            [&] {
                SocketPeer peer(Control::mcpPath(paths()));
                if (!peer.connected()) return false;
                peer.write(request);
                const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
                const auto line = peer.readLine(std::max(left, 1s));
                return line && nlohmann::json::parse(*line, nullptr, false).contains("result");
            },
            limit);
    }
};

TEST_P(StartUpFilesTest, TheCompanionStartsAnswersAndStaysSmall) {
    const std::string path = GetParam().which == Which::settings ? paths().defaultsFile()
                                                                 : paths().supportDir() + "/lid-session.json";
    fs::create_directories(fs::path(path).parent_path());
    GetParam().damage->make(path);
    ASSERT_TRUE(companion.launch({}, environment()));
    // One waiting on the file (a FIFO never opens) never answers: any bound shows that, and this
    // one holds on a loaded machine.
    EXPECT_TRUE(answersStatus(loadedWait));
    EXPECT_FALSE(companion.ended(0ms)) << "the companion ended";
    EXPECT_LT(peakKilobytes(companion.pid()), 100 * 1024);
    // Unreadable, it is left as its owner leaves such a file.
    EXPECT_TRUE(fs::exists(fs::symlink_status(path)));
}

INSTANTIATE_TEST_SUITE_P(Damaged, StartUpFilesTest, ::testing::ValuesIn(cases()), caseName);

}  // namespace
