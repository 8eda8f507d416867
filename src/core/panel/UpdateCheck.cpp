#include "core/panel/UpdateCheck.hpp"

#include "core/panel/Alerts.hpp"
#include "core/panel/Website.hpp"
#include "kit/text/Clip.hpp"
#include "kit/text/Text.hpp"
#include "platform/formats/Utf8.hpp"
#include "platform/net/Http.hpp"
#include "platform/process/Executor.hpp"
#include "platform/process/ProcessRunner.hpp"

#include <cstdio>

namespace {

// The first line of the trimmed answer, cut at 40 characters, so a page cannot flood the alert.
std::string shown(const std::string& body) {
    const std::string announced = Text::trim(body);
    return clip(announced.substr(0, announced.find_first_of("\r\n")), 40);
}

}  // namespace

UpdateCheck::UpdateCheck(Layers layers) : layers_(std::move(layers)) {}

UpdateCheck::Outcome UpdateCheck::outcome(const std::optional<std::string>& body, const std::string& version,
                                          bool canUpdate) {
    if (!body || !Utf8::valid(*body)) return Outcome::noAnswer;
    if (Text::trim(*body) == version) return Outcome::upToDate;
    return canUpdate ? Outcome::updating : Outcome::newerVersion;
}

UpdateCheck::Alert UpdateCheck::alert(Outcome outcome, const std::string& host, const std::string& version,
                                      const std::string& body) {
    switch (outcome) {
    case Outcome::noSite:
        return {"Couldn't check for updates", "No update site is set."};
    case Outcome::noAnswer:
        return {"Couldn't check for updates", host + " didn't answer. Try again later."};
    case Outcome::upToDate:
        return {"You're up to date", "Vazezi Ruvuru " + version + " is the newest version."};
    case Outcome::updating:
        return {"Updating to " + shown(body), "Vazezi Ruvuru restarts by itself in a moment."};
    case Outcome::newerVersion:
        break;
    }
    return {"Version " + shown(body) + " is available",
            "This copy (" + version + ") doesn't update itself. Download the new one at " + host + "."};
}

void UpdateCheck::check() {
    if (running_) return;
    const auto site = Website::fromDefaults(layers_.defaults, layers_.log);
    if (!site) {
        const Alert texts = alert(Outcome::noSite, "", layers_.version, "");
        return layers_.alerts.show(texts.message, texts.informative);
    }
    running_ = true;
    layers_.programs.post([this, site = *site] {
        const auto sent = layers_.http.send(Http::Request{
            .method = "GET",
            .url = site.origin + "/download/version",
            .timeoutSeconds = timeLimitSeconds,
            .maxAnswerBytes = answerLimit,
        });
        std::optional<std::string> body;
        if (sent.answer && !sent.answer->tooLarge) body = sent.answer->body;
        const Outcome result = outcome(body, layers_.version, layers_.updater.has_value());
        if (result == Outcome::updating) {
            std::remove(layers_.marker.c_str());
            (void)layers_.runner.sh(*layers_.updater, {});
        }
        const Alert texts = alert(result, site.host, layers_.version, body.value_or(""));
        layers_.main.post([this, texts] {
            running_ = false;
            layers_.alerts.show(texts.message, texts.informative);
        });
    });
}
