#pragma once
#include "core/daemon/KeepAwake.hpp"
#include "platform/process/Executor.hpp"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A keep-awake session held in fields; what the panel asked of it is recorded, and so is each
// start or stop made off the thread that made it (the main loop's, where the pages live).
class FakeKeepAwake final : public KeepAwake {
public:
    // Answers are posted to `loop`, the main loop, as the real session does; without one they
    // are given at once.
    explicit FakeKeepAwake(Executor* loop = nullptr) : loop_(loop) {}

    std::atomic<bool> setUp = false;  // what the system answers when asked
    std::atomic<bool> installWorks = true;
    std::atomic<int> setUpAsks = 0;
    std::atomic<int> installs = 0;
    std::atomic<int> switchedOffTheMainThread = 0;
    // While set, a start or stop takes effect and answers only at `letSwitch()`, as a session
    // waiting for the system does.
    bool holdSwitch = false;
    // While set, a start refuses with this note, as the session does when the system refuses.
    std::optional<std::string> refusal;

    // As the real session: what the system answered last, not known before it was asked.
    SetUp setUpState() override {
        std::lock_guard lock(mutex_);
        return heard_;
    }
    void askSetUp(std::function<void(SetUp)> done) override {
        ++setUpAsks;
        const SetUp answered = hear(setUp);
        answer([done = std::move(done), answered] { done(answered); });
    }
    // While set, the system cannot be asked, for this reason.
    void setUnreachable(std::optional<std::string> why) {
        std::lock_guard lock(mutex_);
        unreachable_ = std::move(why);
    }
    void installSudoers(std::function<void(bool)> done) override {
        ++installs;
        if (installWorks) setUp = true;
        hear(setUp);
        answer([done = std::move(done), works = bool(installWorks)] { done(works); });
    }
    void start(double hours, std::function<void(Started)> done) override {
        countOffTheMainThread();
        switched([this, hours, done = std::move(done)] {
            const bool ready = hear(setUp).done == true;
            {
                std::lock_guard lock(mutex_);
                started_.push_back(hours);
                if (refusal) {
                    note_ = *refusal;
                } else {
                    active_ = true;
                    until_ = endsAt;
                }
            }
            if (done) answer([done, started = Started{ready, until(), note()}] { done(started); });
        });
    }
    void stop(const std::string& reason, std::function<void()> done) override {
        countOffTheMainThread();
        switched([this, reason, done = std::move(done)] {
            {
                std::lock_guard lock(mutex_);
                stops_.push_back(reason);
                active_ = false;
                until_.reset();
            }
            if (done) answer(done);
        });
    }
    void letSwitch() {
        auto held = std::move(held_);
        held_.clear();
        for (const auto& change : held) change();
    }
    bool active() const override {
        std::lock_guard lock(mutex_);
        return active_;
    }
    std::optional<Date> until() const override {
        std::lock_guard lock(mutex_);
        return until_;
    }
    std::string note() const override {
        std::lock_guard lock(mutex_);
        return note_;
    }
    void setNote(std::string note) {
        std::lock_guard lock(mutex_);
        note_ = std::move(note);
    }
    void setActiveUntil(std::optional<Date> until) {
        std::lock_guard lock(mutex_);
        active_ = until.has_value();
        until_ = until;
    }
    std::vector<double> started() const {
        std::lock_guard lock(mutex_);
        return started_;
    }
    std::vector<std::string> stops() const {
        std::lock_guard lock(mutex_);
        return stops_;
    }

    Date endsAt{0};  // the end a started session reports

private:
    SetUp hear(bool answered) {
        std::lock_guard lock(mutex_);
        heard_ = unreachable_ ? SetUp{std::nullopt, *unreachable_} : SetUp{answered, {}};
        return heard_;
    }
    void answer(std::function<void()> told) {
        if (!loop_) return told();
        loop_->post(std::move(told));
    }
    void switched(std::function<void()> change) {
        if (holdSwitch) held_.push_back(std::move(change));
        else change();
    }
    void countOffTheMainThread() {
        if (std::this_thread::get_id() != mainThread_) ++switchedOffTheMainThread;
    }

    Executor* loop_;
    std::thread::id mainThread_ = std::this_thread::get_id();
    mutable std::mutex mutex_;
    bool active_ = false;
    std::optional<Date> until_;
    std::string note_;
    SetUp heard_{std::nullopt, "waiting for the system's answer"};
    std::optional<std::string> unreachable_;
    std::vector<double> started_;
    std::vector<std::string> stops_;
    std::vector<std::function<void()>> held_;
};
