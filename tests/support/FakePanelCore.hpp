#pragma once
#include "core/panel/PanelCore.hpp"
#include "platform/process/Executor.hpp"

#include <deque>
#include <functional>
#include <string>
#include <vector>

// The daemon as the panel sees it, held in fields a test sets. Completions wait on `main`, as
// the daemon's do, so a test decides when they arrive.
class FakePanelCore final : public PanelCore {
public:
    explicit FakePanelCore(Executor& main) : main_(main) {}

    std::optional<LocalPairing> stored;
    std::string status = "Not paired";
    Permissions::Grants granted;
    std::string capture = "off";
    std::optional<std::string> note;
    Today counts;
    std::vector<std::string> requested;  // permissions asked for
    std::vector<int> rescans;
    int dirtyMarks = 0;
    int todayReads = 0;
    std::function<void()> finishRescan;  // set while a rescan runs
    int nextKey = 0;

    std::optional<LocalPairing> pairing() const override { return stored; }
    std::string syncStatus() const override { return status; }
    std::optional<std::string> refusal;  // why no pairing can be made now
    void pair(std::function<void(LocalPairing)> done, std::function<void(const std::string&)> refused) override {
        if (refusal) return main_.post([why = *refusal, refused = std::move(refused)] { refused(why); });
        stored = LocalPairing{"key" + std::to_string(++nextKey), false};
        status = "Waiting for iPhone…";
        main_.post([done = std::move(done), pairing = *stored] { done(pairing); });
    }
    void unpair(std::function<void()> done) override {
        stored.reset();
        status = "Not paired";
        main_.post(std::move(done));
    }
    void markDirty() override { ++dirtyMarks; }
    // The payload names the key, and the addresses of the moment.
    std::optional<std::string> qr(const std::string& key) const override { return "code:" + key + "@" + addresses; }
    std::string addresses = "10.0.0.2";
    // What the daemon last saw (`granted` unless a test says otherwise) and what the system says
    // when asked anew; a test may hold the answers back, as a hung bus would.
    std::optional<Permissions::Grants> cached;
    bool holdGrants = false;
    std::vector<std::function<void(const Permissions::Grants&)>> heldGrants;
    int grantReads = 0;
    Permissions::Grants grants() const override { return cached.value_or(granted); }
    void readGrants(std::function<void(const Permissions::Grants&)> done) override {
        ++grantReads;
        if (holdGrants) return heldGrants.push_back(std::move(done));
        main_.post([done = std::move(done), now = granted] { done(now); });
    }
    void requestPermission(const std::string& which) override { requested.push_back(which); }
    std::string captureStatus() const override { return capture; }
    std::optional<std::string> driftNote() const override { return note; }
    void rescan(int days, std::function<void()> done) override {
        rescans.push_back(days);
        finishRescan = [this, done = std::move(done)] {
            main_.post(done);
            auto self = std::move(finishRescan);  // gone once this call returns
        };
    }
    Today today(Date) override {
        ++todayReads;
        return counts;
    }

private:
    Executor& main_;
};
