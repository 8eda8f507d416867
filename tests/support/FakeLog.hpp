#pragma once
#include "platform/Log.hpp"

#include <mutex>
#include <string>
#include <vector>

// Collects the lines written to it; safe to write from several threads.
class FakeLog final : public Log {
public:
    void write(std::string_view line) override {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // True when some line contains `part`.
    bool contains(std::string_view part) const {
        std::lock_guard lock(mutex_);
        for (const auto& line : lines_)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
    // How many lines contain `part`.
    std::size_t count(std::string_view part) const {
        std::lock_guard lock(mutex_);
        std::size_t found = 0;
        for (const auto& line : lines_) found += line.find(part) != std::string::npos;
        return found;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};
