#pragma once
#include "platform/x11/Workspace.hpp"

#include <functional>
#include <map>
#include <string>
#include <vector>

// Running applications, windows and processes, set by the test; the test announces launches
// and exits through `launched` and `exited`.
class FakeWorkspace : public Workspace {
public:
    struct Process {
        std::vector<std::string> names;
        std::int32_t parent = 0;
    };
    std::map<std::int32_t, RunningApplication> applications;
    std::optional<std::int32_t> front;
    std::optional<std::int32_t> owner;  // of every point
    std::optional<std::string> reason;
    std::map<std::int32_t, Process> processes;
    std::function<void(const RunningApplication&)> launched;
    std::function<void(std::int32_t)> exited;
    int watches = 0;
    mutable int ownerQueries = 0;

    std::optional<std::string> unavailable() const override { return reason; }
    std::vector<RunningApplication> running() const override {
        std::vector<RunningApplication> list;
        for (const auto& [pid, application] : applications) list.push_back(application);
        return list;
    }
    void watch(std::function<void(const RunningApplication&)> onLaunch, std::function<void(std::int32_t)> onExit) override {
        ++watches;
        launched = std::move(onLaunch);
        exited = std::move(onExit);
    }
    std::optional<std::int32_t> windowOwner(double, double) const override {
        ++ownerQueries;
        return owner;
    }
    std::vector<std::string> processNames(std::int32_t pid) const override {
        auto found = processes.find(pid);
        return found == processes.end() ? std::vector<std::string>{} : found->second.names;
    }
    std::int32_t parent(std::int32_t pid) const override {
        auto found = processes.find(pid);
        return found == processes.end() ? 0 : found->second.parent;
    }

    void run(std::int32_t pid, std::optional<std::string> id, std::optional<std::string> name, bool regular = true) {
        applications[pid] = RunningApplication{pid, std::move(id), std::move(name), regular};
    }
    std::optional<RunningApplication> application(std::int32_t pid) const override {
        auto found = applications.find(pid);
        if (found == applications.end()) return std::nullopt;
        return found->second;
    }
    std::optional<std::int32_t> frontmost() const override { return front; }
};
