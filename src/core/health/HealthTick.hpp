#pragma once
#include "core/health/HealthReport.hpp"
#include "kit/redact/Redactor.hpp"

#include <functional>
#include <optional>
#include <string>

class Clock;
class Defaults;
class Executor;
class Http;
class Ingest;
class Log;
class Store;

// The parse-health report's hourly step and its loop. While the user has opted in ("health.share"
// is true), the counters gathered over a day go to the endpoint once; while it is off they are
// dropped every hour.
namespace Health {

inline constexpr double period = 86'400;       // one report window
inline constexpr double firstTick = 60;        // after start-up
inline constexpr double betweenTicks = 3'600;  // from the end of one tick to the next
inline constexpr const char* setting = "health.share";
inline constexpr const char* urlSetting = "health.url";
inline constexpr const char* sinceKey = "health.since";

// Sends one report and gives the HTTP status, or nothing when no answer came.
using Post = std::function<std::optional<long>(const Report&)>;

struct Layers {
    Ingest& ingest;
    Store& store;
    Redactor redact;
    // "revedozovez.health": the steps and the post run here, never on the ingest queue or the
    // main loop.
    Executor& queue;
    Log& log;
    // Empty when no endpoint is set: then nothing is ever sent.
    Post post;
};

// One step, on `layers.queue`: opens, waits out, sends or restarts the window, taking the
// counters from the ingester (on its queue) and giving them back when a send should be tried
// again. `now` is in seconds since 1970; `done` runs on `layers.queue` when the step is over.
void tick(const Layers& layers, const std::optional<std::string>& app, bool on, double now, std::function<void()> done);

// Ticks 60 s from now and then 3,600 s after each tick ended, never two at once, with "on"
// read from the settings each time (only JSON true is on).
void run(const Layers& layers, const Defaults& defaults, const Clock& clock, std::optional<std::string> app);

// The endpoint, read once per process by the caller: QUOBEL_HEALTH_URL when set, else the
// "health.url" setting. Nothing when neither names one or it is refused (see Http::refusal);
// either is logged, as nothing will then be sent.
std::optional<std::string> endpoint(const std::optional<std::string>& environment, const Defaults& defaults, Log& log);

// Posts the report as compact JSON within 30 s.
std::optional<long> post(Http& http, const std::string& url, const Report& report);

// "health.since" as written: fixed notation, the shortest that reads back the same, ".0" on
// whole numbers. Read back only when the whole text is a finite number no later than `now`.
std::string sinceText(double seconds);
std::optional<double> readSince(std::string_view text, double now);

}  // namespace Health
