#pragma once
#include "core/daemon/Permissions.hpp"
#include "core/outbox/LocalPairing.hpp"
#include "kit/time/Time.hpp"

#include <functional>
#include <optional>
#include <string>

// What the panel's model takes of the daemon. Callbacks run on the main loop.
class PanelCore {
public:
    struct Today {
        int sessions = 0;      // distinct sessions with events today
        bool working = false;  // an agent wrote an event in the last 90 s
        bool operator==(const Today&) const = default;
    };

    virtual ~PanelCore() = default;

    // The outbox's pairing and sync status text as they are now.
    virtual std::optional<LocalPairing> pairing() const = 0;
    virtual std::string syncStatus() const = 0;
    // A new key, not joined yet, replacing any earlier pairing; the link takes it, which
    // drops every connected phone. When none can be made now, nothing changes and `refused`
    // gets the reason.
    virtual void pair(std::function<void(LocalPairing)> done, std::function<void(const std::string& why)> refused) = 0;
    // The pairing and everything queued for the phone removed, the phones dropped.
    virtual void unpair(std::function<void()> done) = 0;
    virtual void markDirty() = 0;
    // The pairing payload for a key, with this computer's addresses of the moment; nothing
    // while the link has no certificate to pin.
    virtual std::optional<std::string> qr(const std::string& key) const = 0;

    // The permission set the daemon last saw; asks nothing of the system.
    virtual Permissions::Grants grants() const = 0;
    // Asks the system for the permission set anew, off the main loop (on capture's thread, where
    // the accessibility bus is spoken); `done` gets it on the main loop.
    virtual void readGrants(std::function<void(const Permissions::Grants&)> done) = 0;
    virtual void requestPermission(const std::string& which) = 0;
    virtual std::string captureStatus() const = 0;
    virtual std::optional<std::string> driftNote() const = 0;
    virtual void rescan(int days, std::function<void()> done) = 0;

    // Reads the store: call it off the main loop.
    virtual Today today(Date now) = 0;
};
