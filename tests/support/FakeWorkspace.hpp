#pragma once
#include "platform/Workspace.hpp"

#include <map>

// Running applications and the frontmost process, set by the test.
class FakeWorkspace : public Workspace {
public:
    std::map<std::int32_t, RunningApplication> applications;
    std::optional<std::int32_t> front;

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
