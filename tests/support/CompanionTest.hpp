#pragma once
// A test fixture around the real companion in a temporary HOME: started and stopped as a
// service manager would, asked as the command line asks, its store read as it is written.
#include "Companion.hpp"
#include "FakeLog.hpp"
#include "FreePort.hpp"
#include "TempDir.hpp"
#include "WaitUntil.hpp"
#include "core/control/Control.hpp"
#include "kit/store/Store.hpp"
#include "platform/Clock.hpp"
#include "platform/files/Paths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Now, `offsetMs` from it, as a log writes its time stamps.
std::string nowText(std::int64_t offsetMs = 0);
// Appends a line and its line feed, making the folders.
void append(const std::string& path, const std::string& line);
// A Claude Code prompt record.
std::string claudePrompt(const std::string& session, const std::string& uuid, const std::string& text);

class CompanionTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override { kill(SIGKILL); }

    std::vector<std::string> environment() const;
    // Starts the resident process and waits until its MCP socket answers.
    void start() { ASSERT_TRUE(companion.start(environment())); }
    // Sends `signal` and waits for the process; its wait status.
    int kill(int signal) { return companion.kill(signal); }

    Paths paths() const { return Paths::fromEnvironment({{"HOME", home.path()}}); }
    std::optional<Control::Answer> ask(const std::string& tool,
                                       const nlohmann::json& arguments = nlohmann::json::object()) const {
        return Control::ask(Control::mcpPath(paths()), tool, arguments).answer;
    }
    // The answer's text; empty when no answer came in time, as on a machine loaded enough.
    std::string answerText(const std::string& tool, const nlohmann::json& arguments = nlohmann::json::object()) const {
        return ask(tool, arguments).value_or(Control::Answer{}).text;
    }
    // The store, opened by the test as a second connection.
    Store& store();
    // Closes the test's connection, so that the next `store` opens the file anew.
    void closeStore() { store_.reset(); }
    std::string transcript(const std::string& session) const {
        return home.file(".claude/projects/proj/" + session + ".jsonl");
    }

    TempDir home;
    // Set before `start`: more "NAME=value" entries for the process.
    std::vector<std::string> moreEnvironment;
    std::uint16_t port = freePort();
    Companion companion;
    FakeLog log;
    SystemClock clock;
    std::unique_ptr<Store> store_;
};
