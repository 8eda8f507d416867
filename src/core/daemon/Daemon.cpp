#include "core/daemon/Daemon.hpp"

#include "core/control/Control.hpp"
#include "platform/Executor.hpp"
#include "platform/Log.hpp"
#include "platform/Paths.hpp"
#include "platform/ProcessRunner.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using nlohmann::json;

Daemon::Daemon(DaemonPlatform platform)
    : platform_(std::move(platform)),
      calendar_(platform_.clock),
      store_(Store::defaultPath(platform_.paths, platform_.profile), platform_.log, platform_.clock),
      link_(store_, platform_.port,
            LinkPlatform{platform_.runner, platform_.secrets, platform_.log, platform_.paths.supportDir(),
                         platform_.tempDir}),
      pairingImage_(platform_.paths) {
    link_.setOnEffect([this](LinkEffect effect) { platform_.main.post([this, effect] { linkEffect(effect); }); });
    platform_.main.post([this] { startLink(); });
    // Off the main loop: the program may take as long as it likes without holding up a tool
    // call or a timer.
    if (platform_.updater)
        every(updaterSeconds, platform_.programs, [this] { (void)platform_.runner.sh(*platform_.updater, {}); });
    Control::startMCP(
        Control::mcpPath(platform_.paths), tools(),
        [this](const std::string& name, const json& arguments, Control::Reply reply) {
            platform_.main.post([this, name, arguments, reply = std::move(reply)]() mutable {
                call(name, arguments, std::move(reply));
            });
        },
        platform_.log);
}

Daemon::~Daemon() = default;

void Daemon::startLink() {
    link_.start();
}

void Daemon::linkEffect(LinkEffect effect) {
    // The code has done its work once a phone proved the key, and must not outlive the pairing.
    if (effect == LinkEffect::joined || effect == LinkEffect::unpair) pairingImage_.remove();
    if (effect == LinkEffect::unpair) link_.setKey(std::nullopt);
}

void Daemon::every(double seconds, Executor& executor, std::function<void()> job) {
    executor.postAfter(seconds, [this, seconds, &executor, job = std::move(job)] {
        job();
        every(seconds, executor, job);
    });
}

std::optional<std::string> Daemon::updaterIn(const std::string& bundle) {
    const std::string path = bundle + "/Contents/Resources/ensure-daemon";
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || ::access(path.c_str(), X_OK) != 0)
        return std::nullopt;
    return path;
}
