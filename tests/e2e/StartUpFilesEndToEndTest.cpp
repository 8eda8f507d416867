// The real companion starting with its settings file or its keep-awake marker replaced by
// something it must not wait on or read whole: it still starts, answers and stays small. And
// its log file replaced, past its bound or failing: it still answers, and says what it found.
#include "CompanionTest.hpp"
#include "FileMode.hpp"
#include "FileText.hpp"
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

class StartUpTest : public CompanionTest {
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

class StartUpFilesTest : public StartUpTest, public ::testing::WithParamInterface<Case> {};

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

TEST_F(StartUpTest, WhateverLiesAtTheLogPathItAnswersAndSaysWhatItFound) {
    const std::string logPath = paths().logFile();
    const std::string only = ", not a log file; logging to the system log and standard error only\n";
    // Writes past 3 MB fail, as on a full disk; the store stays far below that.
    const std::vector<std::string> failingWrites = {"-c", "ulimit -f 6144 && trap '' XFSZ && exec \"$0\"",
                                                    REVEDOZOVEZ_EXE};
    struct LogCase {
        std::string name;
        std::function<void()> make;
        // The line on standard error; none when the file is used.
        std::string told;
        std::vector<std::string> wrapper = {};
    };
    const std::vector<LogCase> cases = {
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(logPath.c_str(), 0600), 0); }, logPath + " is a named pipe (FIFO)" + only},
        {"a folder", [&] { fs::create_directory(logPath); }, logPath + " is a folder" + only},
        {"a link", [&] { fs::create_symlink(home.file("elsewhere"), logPath); },
         logPath + " is a symbolic link to " + home.file("elsewhere") + only},
        {"a file anyone may write",
         [&] {
             std::ofstream(logPath) << "earlier\n";
             fs::permissions(logPath, fs::perms(0666));
         },
         ""},
        {"writes that fail", [&] { std::ofstream(logPath) << std::string(3 << 20, '.'); },
         "cannot write the log file " + logPath + ": File too large\n", failingWrites},
    };
    for (const auto& c : cases) {
        fs::remove_all(logPath);
        fs::create_directories(fs::path(logPath).parent_path());
        c.make();
        const std::string errors = home.file("errors");
        Companion started(c.wrapper.empty() ? REVEDOZOVEZ_EXE : "/bin/sh");
        auto asTheService = environment();
        asTheService.push_back("REVEDOZOVEZ_SERVICE=1");
        ASSERT_TRUE(started.launch(c.wrapper, asTheService, "/dev/null", errors)) << c.name;
        EXPECT_TRUE(answersStatus(loadedWait)) << c.name;
        // The command line, which writes the same log, answers as well.
        Companion status;
        ASSERT_TRUE(status.launch({"status"}, environment(), home.file("status"), home.file("status-errors")));
        EXPECT_EQ(status.ended(loadedWait), 0) << c.name << ": " << fileText(home.file("status")).value_or("");
        // The status says it while it lasts.
        const std::string statusText = fileText(home.file("status")).value_or("");
        const std::string logLine = "\nLog: " + c.told.substr(0, c.told.size() - 1) + "\n";
        EXPECT_EQ(statusText.find(c.told.empty() ? "\nLog: " : logLine) != std::string::npos, !c.told.empty())
            << c.name << ": " << statusText;
        const std::string printed = fileText(errors).value_or("");
        if (c.told.empty()) {
            EXPECT_EQ(printed.find(logPath), std::string::npos) << c.name << ": " << printed;
            EXPECT_EQ(modeOf(logPath), 0600u) << c.name;
            const std::string logged = fileText(logPath).value_or("");
            EXPECT_TRUE(logged.starts_with("earlier\nRevedOzovez: ")) << c.name << ": " << logged;
        } else {
            EXPECT_TRUE(printed.starts_with("RevedOzovez: " + c.told)) << c.name << ": " << printed;
            EXPECT_EQ(printed.find(logPath, c.told.size()), std::string::npos) << c.name << ": told more than once";
        }
        EXPECT_FALSE(started.ended(0ms)) << c.name << ": the companion ended";
        EXPECT_TRUE(fs::exists(fs::symlink_status(logPath))) << c.name;
        EXPECT_FALSE(fs::exists(home.file("elsewhere"))) << c.name << ": made the link's target";
        started.kill(SIGKILL);
    }
}

TEST_F(StartUpTest, ALogFilePastItsBoundIsTurnedOver) {
    const std::string logPath = paths().logFile();
    fs::create_directories(fs::path(logPath).parent_path());
    const std::string earlier(4 << 20, '.');
    std::ofstream(logPath) << earlier;
    std::ofstream(logPath + ".1") << "the oldest";
    start();
    EXPECT_EQ(fileText(logPath + ".1"), earlier);
    const std::string logged = fileText(logPath).value_or("");
    EXPECT_TRUE(logged.starts_with("RevedOzovez: ")) << logged.substr(0, 200);
    EXPECT_LT(logged.size(), 4096u);
}

}  // namespace
