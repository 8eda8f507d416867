#pragma once
#include "platform/dbus/Power.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <memory>
#include <utility>

// A power manager in memory. Its locks are real pipes: the fake keeps the read end, so a test
// sees whether the holder still has the descriptor open.
class FakePower final : public Power {
public:
    struct Lock {
        Inhibitor inhibitor;
        std::shared_ptr<UniqueFd> readEnd;
        bool listed = true;
        bool held() const {
            pollfd probe{readEnd->get(), POLLIN, 0};
            return ::poll(&probe, 1, 0) == 0 || !(probe.revents & POLLHUP);
        }
    };

    // What the test sets.
    bool refuse = false;  // inhibit answers with no lock
    // Locks of other processes; absent: the manager cannot be asked.
    std::optional<std::vector<Inhibitor>> others = std::vector<Inhibitor>{};
    std::optional<std::string> lidSwitch = "suspend";
    std::optional<bool> authorized = true;  // nothing: polkit does not answer
    std::optional<bool> lid = false;
    std::optional<bool> screenLocked = false;
    bool brightnessWorks = true;
    // Called at each setting of the backlight, before it is answered.
    std::function<void(const std::string& backlight, std::uint32_t value)> settingBrightness;
    std::uint32_t ownPid = 812;  // the pid logind records for the holder of our locks
    // Called once polkit's answer is settled, before it reaches the caller.
    std::function<void()> answering;

    // What the fake saw.
    std::vector<Lock> locks;
    std::vector<bool> asked;  // the polkit questions, by whether the user may be asked
    std::vector<std::function<void(bool)>> pending;  // questions the user has not answered yet
    std::vector<std::pair<std::string, std::uint32_t>> brightness;
    std::function<void(bool)> sleeping;

    UniqueFd inhibit(const std::string& what, const std::string& who, const std::string& why,
                     const std::string& mode) override {
        locks.push_back({{what, who, why, mode, 0, ownPid}, nullptr});
        if (refuse) {
            locks.back().listed = false;
            locks.back().readEnd = std::make_shared<UniqueFd>(::open("/dev/null", O_RDONLY | O_CLOEXEC));
            return {};
        }
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return {};
        locks.back().readEnd = std::make_shared<UniqueFd>(ends[0]);
        return UniqueFd(ends[1]);
    }
    std::optional<std::vector<Inhibitor>> inhibitors() override {
        if (!others) return std::nullopt;
        auto list = *others;
        for (const auto& lock : locks)
            if (lock.listed && lock.held()) list.push_back(lock.inhibitor);
        return list;
    }
    std::optional<std::string> handleLidSwitch() override { return lidSwitch; }
    Permission mayInhibit() override {
        asked.push_back(false);
        Permission answer{authorized, authorized ? "" : "polkit does not answer"};
        if (answering) answering();
        return answer;
    }
    void askToInhibit(std::function<void(bool)> answered) override {
        asked.push_back(true);
        pending.push_back(std::move(answered));
    }
    // The user answers the oldest question.
    void answer(bool allowed) {
        auto answered = std::move(pending.front());
        pending.erase(pending.begin());
        answered(allowed);
    }
    std::optional<bool> lidClosed() override { return lid; }
    std::optional<bool> locked() override { return screenLocked; }
    bool setBrightness(const std::string& backlight, std::uint32_t value) override {
        if (settingBrightness) settingBrightness(backlight, value);
        brightness.emplace_back(backlight, value);
        return brightnessWorks;
    }
    void onSleep(std::function<void(bool)> callback) override { sleeping = std::move(callback); }

    // The manager forgets every lock it holds, as when it restarts.
    void forget() {
        for (auto& lock : locks) lock.listed = false;
    }
    size_t held() const {
        size_t count = 0;
        for (const auto& lock : locks) count += lock.listed && lock.held();
        return count;
    }
};
