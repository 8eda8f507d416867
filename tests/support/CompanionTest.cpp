#include "CompanionTest.hpp"

#include "kit/time/Time.hpp"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string nowText(std::int64_t offsetMs) { return Time::string(Date{SystemClock().nowMs() + offsetMs}); }

void append(const std::string& path, const std::string& line) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::app) << line << "\n";
}

std::string claudePrompt(const std::string& session, const std::string& uuid, const std::string& text) {
    return Json{{"type", "user"}, {"sessionId", session}, {"uuid", uuid}, {"timestamp", nowText()},
                {"cwd", "/work/proj"}, {"message", {{"role", "user"}, {"content", text}}}}
        .dump();
}

void CompanionTest::SetUp() {
    fs::create_directories(home.file(".claude/projects/proj"));
    fs::create_directories(home.file(".codex/sessions/2026/12/16"));
    fs::create_directories(home.file("run"));
}

std::vector<std::string> CompanionTest::environment() const {
    std::vector<std::string> variables = {"HOME=" + home.path(), "XDG_RUNTIME_DIR=" + home.file("run"),
                                          "PATH=/usr/bin:/bin", "QUOBEL_PORT=" + std::to_string(port),
                                          // No logind here: keep-awake reads as not set up whatever the machine runs.
                                          "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + home.file("run/no-bus")};
    variables.insert(variables.end(), moreEnvironment.begin(), moreEnvironment.end());
    return variables;
}

Store& CompanionTest::store() {
    if (!store_) store_ = std::make_unique<Store>(paths().supportDir() + "/quobel.sqlite", log, clock);
    return *store_;
}
