#pragma once
#include "platform/files/Defaults.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <map>
#include <mutex>

// Settings in memory. After failWrites(true) every set and remove fails and changes nothing.
class FakeDefaults final : public Defaults {
public:
    std::optional<nlohmann::json> get(const std::string& key) const override {
        std::lock_guard lock(mutex_);
        const auto found = values_.find(key);
        if (found == values_.end()) return std::nullopt;
        return found->second;
    }
    [[nodiscard]] bool set(const std::string& key, const nlohmann::json& value) override {
        std::lock_guard lock(mutex_);
        if (failing_) return false;
        values_[key] = value;
        return true;
    }
    bool remove(const std::string& key) override {
        std::lock_guard lock(mutex_);
        if (failing_) return false;
        values_.erase(key);
        return true;
    }
    void failWrites(bool failing) { failing_ = failing; }

private:
    mutable std::mutex mutex_;
    std::map<std::string, nlohmann::json> values_;
    std::atomic<bool> failing_ = false;
};
