#pragma once
#include "platform/dbus/Accessibility.hpp"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>

// An element of a tree built by the test; parents are shared, so one tree serves many reads.
// Counts how often a password field's text was asked for (it must never be).
class FakeElement final : public AccessibleElement {
public:
    std::optional<std::string> roleText;
    bool isSecure = false;
    std::optional<std::string> titleText;
    std::optional<std::string> descriptionText;
    std::optional<std::string> placeholderText;
    std::shared_ptr<FakeElement> up;
    mutable int secretReads = 0;

    static std::shared_ptr<FakeElement> make(std::optional<std::string> role, std::optional<std::string> title = {},
                                             std::shared_ptr<FakeElement> parentElement = {}) {
        auto element = std::make_shared<FakeElement>();
        element->roleText = std::move(role);
        element->titleText = std::move(title);
        element->up = std::move(parentElement);
        return element;
    }

    std::optional<std::string> role() const override { return roleText; }
    bool secure() const override { return isSecure; }
    std::optional<std::string> title() const override { return read(titleText); }
    std::optional<std::string> description() const override { return read(descriptionText); }
    std::optional<std::string> placeholder() const override { return read(placeholderText); }
    std::unique_ptr<AccessibleElement> parent() const override {
        if (!up) return nullptr;
        return std::make_unique<Ref>(up);
    }

private:
    // A parent handed out as its own object, the way a real layer makes a new reference.
    class Ref final : public AccessibleElement {
    public:
        explicit Ref(std::shared_ptr<FakeElement> element) : element_(std::move(element)) {}
        std::optional<std::string> role() const override { return element_->role(); }
        bool secure() const override { return element_->secure(); }
        std::optional<std::string> title() const override { return element_->title(); }
        std::optional<std::string> description() const override { return element_->description(); }
        std::optional<std::string> placeholder() const override { return element_->placeholder(); }
        std::unique_ptr<AccessibleElement> parent() const override { return element_->parent(); }

    private:
        std::shared_ptr<FakeElement> element_;
    };

    std::optional<std::string> read(const std::optional<std::string>& text) const {
        if (isSecure) ++secretReads;
        return text;
    }
};

// Window titles, hit elements and the applications that answer, set by the test; the test
// sends notifications through `sink`.
class FakeAccessibility : public Accessibility {
public:
    std::map<std::int32_t, std::string> windowTitles;
    std::atomic<int> titleReads{0};
    std::atomic<bool> on{true};
    std::atomic<int> enables{0};
    std::atomic<int> listens{0};
    int subscribed = 6;
    std::set<std::int32_t> silent;  // processes that do not answer
    Sink sink;
    std::function<void()> joined;
    std::int32_t hitPid = 0;
    std::shared_ptr<FakeElement> hitElement;
    std::atomic<int> hitTests{0};

    bool enabled() const override { return on; }
    void enable() override {
        ++enables;
        on = true;
    }
    void listen(Sink given, std::function<void()> whenJoined) override {
        ++listens;
        sink = std::move(given);
        joined = std::move(whenJoined);
    }
    std::optional<std::string> waiting() const override {
        std::lock_guard lock(mutex_);
        return waitingFor_;
    }
    void wait(std::optional<std::string> why) {
        std::lock_guard lock(mutex_);
        waitingFor_ = std::move(why);
    }
    int notes() const override { return subscribed; }
    bool answers(std::int32_t pid) override { return !silent.contains(pid); }
    Hit hitTest(double, double) override {
        ++hitTests;
        Hit hit;
        hit.pid = hitPid;
        if (hitElement) hit.element = std::make_unique<FakeElement>(*hitElement);
        return hit;
    }

    std::optional<std::string> focusedWindowTitle(std::int32_t pid) override {
        std::lock_guard lock(mutex_);
        ++titleReads;
        auto found = windowTitles.find(pid);
        if (found == windowTitles.end()) return std::nullopt;
        return found->second;
    }

protected:
    mutable std::mutex mutex_;

private:
    std::optional<std::string> waitingFor_;
};
