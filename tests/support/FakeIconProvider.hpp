#pragma once
#include "platform/xdg/IconProvider.hpp"

#include <atomic>
#include <map>
#include <string>

// Icon images held in a map by application id; counts the lookups it answers.
class FakeIconProvider final : public IconProvider {
public:
    std::map<std::string, std::string, std::less<>> images;
    mutable std::atomic<int> lookups{0};

    std::optional<std::string> iconImage(std::string_view appId) const override {
        ++lookups;
        if (auto found = images.find(appId); found != images.end()) return found->second;
        return std::nullopt;
    }
};
