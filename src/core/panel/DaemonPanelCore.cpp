#include "core/panel/DaemonPanelCore.hpp"

#include "core/daemon/Daemon.hpp"
#include "core/panel/TodayCounts.hpp"
#include "platform/process/Executor.hpp"

std::optional<LocalPairing> DaemonPanelCore::pairing() const {
    return daemon_.outbox().pairing();
}

std::string DaemonPanelCore::syncStatus() const {
    return daemon_.outbox().status();
}

void DaemonPanelCore::pair(std::function<void(LocalPairing)> done, std::function<void(const std::string&)> refused) {
    daemon_.newPairing(std::move(done), std::move(refused));
}

void DaemonPanelCore::unpair(std::function<void()> done) {
    daemon_.forgetPairing(std::move(done));
}

void DaemonPanelCore::markDirty() {
    daemon_.outbox().markDirty();
}

std::optional<std::string> DaemonPanelCore::qr(const std::string& key) const {
    return daemon_.link().qr(key);
}

Permissions::Grants DaemonPanelCore::grants() const {
    return daemon_.grants();
}

void DaemonPanelCore::readGrants(std::function<void(const Permissions::Grants&)> done) {
    daemon_.refreshGrants(std::move(done));
}

void DaemonPanelCore::requestPermission(const std::string& which) {
    daemon_.capture().request(which);
}

std::string DaemonPanelCore::captureStatus() const {
    return daemon_.capture().status();
}

std::optional<std::string> DaemonPanelCore::driftNote() const {
    return daemon_.ingest().driftNote();
}

void DaemonPanelCore::rescan(int days, std::function<void()> done) {
    daemon_.ingest().rescan(days, [&main = daemon_.mainLoop(), done = std::move(done)] { main.post(done); });
}

PanelCore::Today DaemonPanelCore::today(Date now) {
    return todayCounts(daemon_.store(), daemon_.calendar(), now);
}
