#pragma once
#include "platform/xdg/Applications.hpp"

#include <atomic>
#include <map>
#include <string>

// Installed applications held in a map; counts the lookups it answers.
class FakeApplications final : public Applications {
public:
    std::map<std::string, std::string, std::less<>> installed;
    mutable std::atomic<int> lookups{0};

    std::optional<std::string> displayName(std::string_view appId) const override {
        ++lookups;
        if (auto found = installed.find(appId); found != installed.end()) return found->second;
        return std::nullopt;
    }
};
