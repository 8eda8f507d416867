#pragma once
#include "core/panel/PanelCore.hpp"

class Daemon;

// The panel's port over the running daemon's outbox, link, capture, ingester and store.
class DaemonPanelCore final : public PanelCore {
public:
    explicit DaemonPanelCore(Daemon& daemon) : daemon_(daemon) {}

    std::optional<LocalPairing> pairing() const override;
    std::string syncStatus() const override;
    void pair(std::function<void(LocalPairing)> done, std::function<void(const std::string& why)> refused) override;
    void unpair(std::function<void()> done) override;
    void markDirty() override;
    std::optional<std::string> qr(const std::string& key) const override;
    Permissions::Grants grants() const override;
    void readGrants(std::function<void(const Permissions::Grants&)> done) override;
    void requestPermission(const std::string& which) override;
    std::string captureStatus() const override;
    std::optional<std::string> driftNote() const override;
    void rescan(int days, std::function<void()> done) override;
    Today today(Date now) override;

private:
    Daemon& daemon_;
};
