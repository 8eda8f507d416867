#include "core/daemon/Daemon.hpp"

#include "core/codexdb/CodexDB.hpp"
#include "core/control/Control.hpp"
#include "core/health/HealthTick.hpp"
#include "core/lid/Lid.hpp"
#include "core/parsers/Frames.hpp"
#include "kit/text/Text.hpp"
#include "platform/process/CrashMark.hpp"
#include "platform/files/FileLock.hpp"
#include "platform/process/Executor.hpp"
#include "platform/files/InotifyFileEventStream.hpp"
#include "platform/Log.hpp"
#include "platform/files/Paths.hpp"
#include "platform/process/ProcessRunner.hpp"
#include "platform/process/SerialQueue.hpp"

#include <unistd.h>

#include <chrono>
#include <future>
#include <utility>

using Json = nlohmann::json;


namespace {

bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Waits until the queue has run what it was running when asked, or the time is up.
void drain(Executor& queue, double seconds) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    queue.post([done] { done->set_value(); });
    (void)finished.wait_for(std::chrono::duration<double>(seconds));
}

}  // namespace

Daemon::Daemon(DaemonPlatform platform)
    : platform_(std::move(platform)),
      calendar_(platform_.clock),
      store_(Store::defaultPath(platform_.paths, platform_.profile), platform_.log, platform_.clock),
      redactor_(platform_.paths.home(), platform_.fullName, platform_.defaults, platform_.log),
      desktopSessions_(platform_.paths.claudeDesktopDir(), platform_.clock, platform_.log),
      parents_([this](const std::string& session, const std::string& title,
                      const std::optional<std::string>& transcriptPath) {
          return desktopSessions_.lookup(session, title, transcriptPath);
      }),
      applications_(platform_.paths.dataDirs()),
      appNames_(applications_),
      icons_(platform_.paths.dataDirs(), platform_.log),
      healthQueue_(std::make_unique<SerialQueue>("revedozovez.health")),
      countQueue_(std::make_unique<SerialQueue>("revedozovez.count")),
      outboxQueue_(std::make_unique<SerialQueue>("revedozovez.outbox")),
      ingestQueue_(std::make_unique<SerialQueue>("revedozovez.ingest")),
      outbox_(std::make_unique<Outbox>(store_, OutboxPlatform{
                                                   .queue = *outboxQueue_,
                                                   .secrets = platform_.secrets,
                                                   .clock = platform_.clock,
                                                   .calendar = calendar_,
                                                   .log = platform_.log,
                                                   .runner = platform_.runner,
                                                   .icons = icons_,
                                                   .home = platform_.paths.home(),
                                                   .parents = parents_,
                                               })),
      link_(store_, platform_.port,
            LinkPlatform{platform_.runner, platform_.secrets, platform_.log, platform_.paths.supportDir(),
                         platform_.tempDir}),
      pairingImage_(platform_.paths) {
    capturedToday_ = std::make_unique<CapturedToday>(store_, calendar_, platform_.clock, *countQueue_);
    startIngest();
    startCapture();
    startLid();
    platform_.main.post([this] { startLink(); });
    link_.setOnEffect([this](LinkEffect effect) { platform_.main.post([this, effect] { linkEffect(effect); }); });
    every(outboxTickSeconds, platform_.main, [this] { outbox_->tick(); });
    // A permission granted while the process runs starts what it allows within a few seconds.
    every(permissionPollSeconds, platform_.main, [this] { refreshGrants(); });
    startHealth();
    hooks_ = Control::startHooks(Control::hookPath(platform_.paths), [this](const Json& payload) { hook(payload); },
                                 platform_.log);
    // Off the main loop: the program may take as long as it likes without holding up a tool
    // call or a timer.
    if (platform_.updater)
        every(updaterSeconds, platform_.programs, [this] { (void)platform_.runner.sh(*platform_.updater, {}); });
    mcp_ = Control::startMCP(
        Control::mcpPath(platform_.paths), tools(),
        [this](const std::string& name, const Json& arguments, Control::Reply reply) {
            platform_.main.post([this, name, arguments, reply = std::move(reply)]() mutable {
                call(name, arguments, std::move(reply));
            });
        },
        platform_.log);
    // Deleted or replaced while this runs, each is taken again, so that the command line and
    // a later start always find this copy; unless another copy took the lock meanwhile.
    HeldLock& lock = platform_.residentLock;
    residence_ = std::make_unique<Residence>(
        platform_.main,
        std::vector<Residence::Place>{
            {"Resident lock: ", [&lock] { return lock.keep(); },
             [&lock] { return lock.takenBy() ? std::optional(holderText(*lock.takenBy())) : std::nullopt; }},
            {"Hooks: off: ", [this] { return hooks_->keep(); }},
            {"MCP: off: ", [this] { return mcp_->keep(); }},
            {"Log: ", [this] { return platform_.log.fileProblem(); }},
        },
        [this](const std::string& taker) { giveWay(taker); });
}

void Daemon::giveWay(const std::string& taker) {
    platform_.log.write("RevedOzovez: " + platform_.residentLock.path() + " is now held by " + taker +
                        ", so this copy stops serving and ends");
    hooks_->close();
    mcp_->close();
    link_.stop();
    platform_.quit();
}

// The health step and the ingester post to each other, and the ingester to the outbox, so
// every queue stops (a post to a stopped one is dropped) before any goes. Senders stop first,
// so what they hand on is still done.
Daemon::~Daemon() {
    life_.end();
    healthQueue_->stop();
    countQueue_->stop();
    // The signal stack the ingest queue's thread was given goes back before the thread ends.
    ingestQueue_->post(CrashMark::uncoverThisThread);
    ingestQueue_->stop();
    outboxQueue_->stop();
}

void Daemon::startCapture() {
    shotQueue_ = std::make_unique<SerialQueue>("revedozovez.capture.shot");
    capture_ = std::make_unique<Capture>(CaptureLayers{
        .store = store_,
        .redact = redactor_,
        .executor = platform_.desktop.executor,
        .clock = platform_.clock,
        .accessibility = platform_.desktop.accessibility,
        .workspace = platform_.desktop.workspace,
        .tap = platform_.desktop.tap,
        .screen = platform_.desktop.screen,
        .shots = *shotQueue_,
        .defaults = platform_.defaults,
        .paths = platform_.paths,
        .self = std::int32_t(::getpid()),
    });
    capture_->onChange = [this] { outbox_->markDirty(); };
    grants_ = capture_->grants();
    capture_->start();
}

void Daemon::refreshGrants(std::function<void(const Permissions::Grants&)> done) {
    platform_.desktop.executor.post(life_.guard([this, done = std::move(done)] {
        platform_.main.post(life_.guard([this, now = capture_->grants(), done] {
            if (now != grants_) {
                grants_ = now;
                capture_->start();
            }
            if (done) done(grants_);
        }));
    }));
}

void Daemon::stop() {
    ingest_->stop();
    drain(*ingestQueue_, stopWaitSeconds);
    drain(*outboxQueue_, stopWaitSeconds);
}

void Daemon::startIngest() {
    const std::string home = platform_.paths.home();
    ingest_ = std::make_unique<Ingest>(Ingest::Layers{
        .store = store_,
        .redact = redactor_,
        .queue = *ingestQueue_,
        .clock = platform_.clock,
        .log = platform_.log,
        .stream = std::make_unique<InotifyFileEventStream>(*ingestQueue_),
        .codexDB = std::make_unique<CodexDB>(store_, CodexDB::defaultDir(home), home, redactor_, platform_.clock,
                                             platform_.log),
        .parsers = agentParsers({home, Frames::dir(platform_.paths), appNames_, redactor_}, home),
        .roots = Ingest::roots(platform_.paths),
        .crashMark = platform_.crashMark,
        .workers = Ingest::poolSize(),
    });
    // A record that overflows the reading thread's stack still leaves the mark.
    if (!platform_.crashMark.empty()) ingestQueue_->post(CrashMark::coverThisThread);
    // Besides the regular tick, a pass soon after new events, so a live line reaches the phone at once.
    ingest_->onChange = [this] {
        outbox_->markDirty();
        outbox_->tickSoon();
    };
    ingest_->start();
}

// Recovers what a crashed run left at once, then follows the lid and the power notifications.
void Daemon::startLid() {
    lid_ = std::make_unique<Lid>(LidLayers{
        .store = store_,
        .power = platform_.power,
        .supplies = platform_.supplies,
        .display = platform_.display,
        .displayPower = platform_.displayPower,
        .queue = platform_.lidQueue,
        .main = platform_.main,
        .clock = platform_.clock,
        .log = platform_.log,
        .marker = platform_.paths.supportDir() + "/lid-session.json",
        .pid = ::getpid(),
        .onChange = [this] { outbox_->markDirty(); },
    });
}

// The hourly parse-health step on its own queue, where the post may wait its 30 s.
void Daemon::startHealth() {
    Health::Post post;
    if (const auto url = Health::endpoint(platform_.healthUrl, platform_.defaults, platform_.log))
        post = [this, url = *url](const Health::Report& report) { return Health::post(platform_.http, url, report); };
    Health::run({*ingest_, store_, redactor_, *healthQueue_, platform_.log, std::move(post)}, platform_.defaults,
                platform_.clock, platform_.version);
}

// The pairing key as the link takes it; nothing for a key that does not decode.
std::optional<SymmetricKey> Daemon::linkKey(const std::string& base64) {
    auto bytes = Text::fromBase64(base64);
    return bytes ? SymmetricKey::fromBytes(*bytes) : std::nullopt;
}

void Daemon::startLink() {
    outbox_->observe([this] { link_.broadcast(Json{{"op", "changed"}}); },
                     [this](const std::string& note) { link_.broadcast(Json{{"op", "note"}, {"n", Text::base64(note)}}); });
    const auto pairing = outbox_->pairing();
    link_.setKey(pairing ? linkKey(pairing->key) : std::nullopt);
    link_.start();
    if (pairing && link_.renewedIdentity()) {
        pairingLost_ = "the link's certificate was replaced, so pair again";
        forgetPairing([] {});
    }
}

// The outbox runs its operations in the order they are asked for, so joined, dirty and tick
// follow each other as written.
void Daemon::linkEffect(LinkEffect effect) {
    switch (effect) {
    case LinkEffect::joined:
        pairingImage_.remove();  // the code has done its work
        outbox_->joined();
        outbox_->markDirty();
        break;
    case LinkEffect::unpair:
        pairingImage_.remove();  // it must not outlive the pairing
        outbox_->unpair();
        link_.setKey(std::nullopt);
        break;
    case LinkEffect::none:
    case LinkEffect::close:
        break;
    }
    outbox_->tick();
}

// The executors outlive the daemon: a round due after it is gone does nothing.
void Daemon::every(double seconds, Executor& executor, std::function<void()> job) {
    executor.postAfter(seconds, life_.guard([this, seconds, &executor, job = std::move(job)] {
        job();
        every(seconds, executor, job);
    }));
}

void Daemon::hook(const Json& payload) {
    std::optional<std::string> path;
    if (auto transcript = payload.find("transcript_path"); transcript != payload.end() && transcript->is_string()) {
        path = transcript->get<std::string>();
    } else if (auto session = payload.find("session_id"); session != payload.end() && session->is_string()) {
        path = store_.transcriptPath(session->get<std::string>());
    }
    if (!path || !endsWith(*path, ".jsonl")) return;
    ingest_->ingestNow(*path);
    // The second read catches lines the agent finished writing just after the hook fired.
    platform_.main.postAfter(hookFollowUpSeconds, life_.guard([this, path = *path] { ingest_->ingestNow(path); }));
}
