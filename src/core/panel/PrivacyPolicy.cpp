#include "core/panel/PrivacyPolicy.hpp"

#include "core/panel/Alerts.hpp"
#include "core/panel/Website.hpp"
#include "platform/Log.hpp"
#include "platform/process/Executor.hpp"
#include "platform/process/ProcessRunner.hpp"

namespace {

constexpr const char* couldNot = "Couldn't open the privacy policy";

}  // namespace

PrivacyPolicy::PrivacyPolicy(Layers layers) : layers_(layers) {}

void PrivacyPolicy::open() {
    const auto site = Website::fromDefaults(layers_.defaults, layers_.log);
    if (!site) return layers_.alerts.show(couldNot, "No website is set.");
    layers_.programs.post([this, url = site->origin + "/privacy"] {
        if (layers_.runner.sh(opener, {url})) return;
        layers_.log.write("RevedOzovez: could not open " + url);
        layers_.main.post([this, url] { layers_.alerts.show(couldNot, "No browser opened " + url + "."); });
    });
}
