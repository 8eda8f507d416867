#include "core/health/HealthTick.hpp"

#include "core/ingest/Ingest.hpp"
#include "kit/store/Store.hpp"
#include "platform/Clock.hpp"
#include "platform/Log.hpp"
#include "platform/files/Defaults.hpp"
#include "platform/net/Http.hpp"
#include "platform/process/Executor.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>

namespace Health {

namespace {

// Statuses after which the same counters are sent again at the next tick.
bool retryAfter(std::optional<long> status) { return !status || *status == 429 || *status >= 500; }

// Takes the counters on the ingest queue and hands them to `then` on the health queue.
void takeCounters(const Layers& layers, std::function<void(Counts)> then) {
    layers.ingest.takeHealth([queue = &layers.queue, then = std::move(then)](Counts counts) mutable {
        queue->post([then = std::move(then), counts = std::move(counts)]() mutable { then(std::move(counts)); });
    });
}

void saveSince(const Layers& layers, std::optional<double> now) {
    if (!layers.store.set(sinceKey, now ? std::optional(sinceText(*now)) : std::nullopt))
        layers.log.write("RevedOzovez: parse health report: cannot save \"health.since\"");
}

void send(const Layers& layers, const std::optional<std::string>& app, double now, std::function<void()> done) {
    takeCounters(layers, [layers, app, now, done = std::move(done)](Counts counts) mutable {
        const auto built = app && layers.post ? report(*app, counts, layers.redact) : std::nullopt;
        if (!built) {
            saveSince(layers, now);
            done();
            return;
        }
        const auto status = layers.post(*built);
        layers.log.write("RevedOzovez: parse health report → " +
                         (status ? "HTTP " + std::to_string(*status) : std::string("unreachable")));
        if (!retryAfter(status)) {
            saveSince(layers, now);
            done();
            return;
        }
        layers.ingest.addHealth(std::move(counts), [queue = &layers.queue, done = std::move(done)] { queue->post(done); });
    });
}

void schedule(const Layers& layers, const Defaults& defaults, const Clock& clock, std::optional<std::string> app,
              double after) {
    layers.queue.postAfter(after, [layers, &defaults, &clock, app] {
        const bool on = defaults.get(setting) == nlohmann::json(true);
        tick(layers, app, on, double(clock.nowMs()) / 1000, [layers, &defaults, &clock, app] {
            schedule(layers, defaults, clock, app, betweenTicks);
        });
    });
}

}  // namespace

void tick(const Layers& layers, const std::optional<std::string>& app, bool on, double now, std::function<void()> done) {
    const auto stored = layers.store.get(sinceKey);
    const auto since = stored ? readSince(*stored, now) : std::nullopt;
    if (on && since) {
        if (now - *since < period) {
            done();
            return;
        }
        send(layers, app, now, std::move(done));
        return;
    }
    // Off, or no window yet: what was gathered is dropped.
    takeCounters(layers, [layers, on, now, done = std::move(done)](Counts) {
        saveSince(layers, on ? std::optional(now) : std::nullopt);
        done();
    });
}

void run(const Layers& layers, const Defaults& defaults, const Clock& clock, std::optional<std::string> app) {
    schedule(layers, defaults, clock, std::move(app), firstTick);
}

std::optional<std::string> endpoint(const std::optional<std::string>& environment, const Defaults& defaults, Log& log) {
    std::optional<std::string> url = environment;
    if (!url) {
        const auto saved = defaults.get(urlSetting);
        if (saved && saved->is_string() && !saved->get<std::string>().empty()) url = saved->get<std::string>();
    }
    if (!url) {
        log.write("RevedOzovez: parse health report: no endpoint is set (\"health.url\" or QUOBEL_HEALTH_URL), so "
                  "nothing is sent");
        return std::nullopt;
    }
    // The reason alone: the address may carry a token.
    if (const auto refused = Http::refusal(*url)) {
        log.write("RevedOzovez: parse health report: the endpoint is not used: " + *refused);
        return std::nullopt;
    }
    return url;
}

std::optional<long> post(Http& http, const std::string& url, const Report& report) {
    Http::Request request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"content-type", "application/json"}, {"user-agent", "RevedOzovez"}};
    request.body = encode(report);
    request.timeoutSeconds = 30;
    request.maxAnswerBytes = 64 * 1024;  // the body is not looked at: past this, the status still counts
    const auto sent = http.send(request);
    if (!sent.answer) return std::nullopt;
    return sent.answer->status;
}

std::string sinceText(double seconds) {
    char buffer[512];  // room for any double in fixed notation
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    std::string text(buffer, error == std::errc() ? end : buffer);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::optional<double> readSince(std::string_view text, double now) {
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds) || seconds > now)
        return std::nullopt;
    return seconds;
}

}  // namespace Health
