#pragma once
#include "platform/files/SecretStore.hpp"

#include <atomic>
#include <map>
#include <mutex>

// Secrets in memory. After failWrites(true) every write and remove fails and changes nothing.
class FakeSecretStore final : public SecretStore {
public:
    std::optional<std::string> read(const std::string& account) const override {
        std::lock_guard lock(mutex_);
        const auto found = items_.find(account);
        if (found == items_.end()) return std::nullopt;
        return found->second;
    }
    [[nodiscard]] bool write(const std::string& account, const std::string& data) override {
        std::lock_guard lock(mutex_);
        if (failing_) return false;
        items_[account] = data;
        return true;
    }
    bool remove(const std::string& account) override {
        std::lock_guard lock(mutex_);
        if (failing_) return false;
        items_.erase(account);
        return true;
    }
    void failWrites(bool failing) { failing_ = failing; }
    std::map<std::string, std::string> items() const {
        std::lock_guard lock(mutex_);
        return items_;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> items_;
    std::atomic<bool> failing_ = false;
};
