#pragma once
#include "kit/time/Time.hpp"
#include "platform/process/SpawnProcessRunner.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Commands for building a repository at exact commit times.
class GitRepo {
public:
    GitRepo(SpawnProcessRunner& runner, std::string dir) : runner_(runner), dir_(std::move(dir)) {
        std::filesystem::create_directories(dir_);
        git({"init", "-q", "-b", "main"});
    }
    const std::string& dir() const { return dir_; }
    std::string git(const std::vector<std::string>& arguments, const std::string& utc = "2026-03-08T12:00:00Z") {
        std::vector<std::string> all = {"-c", "core.fsmonitor=false", "-c", "user.name=Test", "-c", "user.email=t@example.com", "-C", dir_};
        all.insert(all.end(), arguments.begin(), arguments.end());
        const std::string date = "@" + std::to_string(Time::parse(utc)->ms / 1000) + " +0000";
        auto result = runner_.run("/usr/bin/git", all, {{"GIT_AUTHOR_DATE", date}, {"GIT_COMMITTER_DATE", date}});
        EXPECT_TRUE(result.ok) << result.out;
        return result.out;
    }
    void write(const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(dir_ + "/" + path).parent_path());
        std::ofstream(dir_ + "/" + path, std::ios::binary) << bytes;
    }
    // Commits everything at `utc`; gives the hash.
    std::string commit(const std::string& message, const std::string& utc) {
        git({"add", "-A"}, utc);
        git({"commit", "-q", "-m", message}, utc);
        std::string hash = git({"rev-parse", "HEAD"});
        hash.erase(hash.find_last_not_of("\n") + 1);
        return hash;
    }

private:
    SpawnProcessRunner& runner_;
    std::string dir_;
};

