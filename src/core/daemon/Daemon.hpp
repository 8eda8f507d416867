#pragma once
#include "core/capture/Capture.hpp"
#include "core/control/Control.hpp"
#include "core/control/Residence.hpp"
#include "core/daemon/CapturedToday.hpp"
#include "core/daemon/KeepAwake.hpp"
#include "core/daemon/PairingImage.hpp"
#include "core/daemon/Permissions.hpp"
#include "core/daemon/Windows.hpp"
#include "core/desktop/DesktopSessions.hpp"
#include "core/ingest/Ingest.hpp"
#include "core/link/Link.hpp"
#include "core/outbox/Outbox.hpp"
#include "core/parsers/AppNames.hpp"
#include "kit/redact/Redactor.hpp"
#include "kit/store/Store.hpp"
#include "kit/summary/ParentLookup.hpp"
#include "kit/time/LocalCalendar.hpp"
#include "platform/process/Lifeline.hpp"
#include "platform/xdg/Applications.hpp"
#include "platform/xdg/IconProvider.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Accessibility;
class Clock;
class HeldLock;
class Defaults;
class DisplayAwake;
class DisplayPower;
class Executor;
class Http;
class Log;
class Paths;
class Power;
class PowerSupplies;
class InputTap;
class ProcessRunner;
class SecretStore;
class SerialQueue;
class Screen;
class Workspace;

// The desktop as computer-use capture sees it.
struct CaptureDesktop {
    Accessibility& accessibility;
    Workspace& workspace;
    InputTap& tap;
    Screen& screen;
    // Capture's own thread: its records, timers and accessibility calls run there.
    Executor& executor;
};

// What the daemon takes from the machine. The executable fills it with the real layers.
struct DaemonPlatform {
    const Paths& paths;
    const Clock& clock;
    Log& log;
    ProcessRunner& runner;
    SecretStore& secrets;
    Defaults& defaults;
    Power& power;
    PowerSupplies& supplies;
    DisplayAwake& display;
    DisplayPower& displayPower;
    // The main loop: tool calls, timers and the link's start-up run here, and nothing that
    // waits for long work of another queue.
    Executor& main;
    // Runs child programs that may take long (the updater, the image opener).
    Executor& programs;
    // The keep-awake session's own thread, where it waits for the system's power manager, the
    // screen saver and the display; `power` posts its callbacks there.
    Executor& lidQueue;
    // The user's full name, which the redactor keeps out of what is stored.
    std::string fullName;
    // The store's profile suffix ("" or "-" + QUOBEL_PROFILE).
    std::string profile;
    uint16_t port;
    // The "ensure-daemon" program when it is there and executable.
    std::optional<std::string> updater;
    // Where the link makes its certificate; the system's temporary folder.
    std::string tempDir;
    // Web requests (the parse-health report).
    Http& http;
    // QUOBEL_HEALTH_URL when it is set.
    std::optional<std::string> healthUrl;
    // This program's version, as the parse-health report names it.
    std::optional<std::string> version;
    CaptureDesktop desktop;
    // The file the process leaves when it dies of a fault (see CrashMark), armed by the caller;
    // empty when none is.
    std::string crashMark;
    // The place of the one resident process, "resident.lock", which this process holds.
    HeldLock& residentLock;
    // Ends the process with status 0, as a stop of the service does (the daemon's `stop`
    // included). Called on the main loop.
    std::function<void()> quit;
};

// The resident process: owns the store and one of each core component, wires their
// callbacks, runs the periodic timers and serves the two control sockets. Made once, on the
// main loop, for the life of the process; `stop` readies the end of the process.
class Daemon final {
public:
    static constexpr double outboxTickSeconds = 3.0;
    static constexpr double updaterSeconds = 3600.0;
    static constexpr double hookFollowUpSeconds = 0.25;
    static constexpr double permissionPollSeconds = 3.0;

    // Performs the whole wiring. Call on the main loop.
    explicit Daemon(DaemonPlatform platform);
    ~Daemon();
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    Store& store() { return store_; }
    Ingest& ingest() { return *ingest_; }
    Outbox& outbox() { return *outbox_; }
    Link& link() { return link_; }
    const LocalCalendar& calendar() const { return calendar_; }
    Executor& mainLoop() { return platform_.main; }
    Permissions& capture() { return *capture_; }
    // The permission set last seen: asked of the system every few seconds on capture's thread,
    // so a hung bus never holds up the main loop. Main loop.
    const Permissions::Grants& grants() const { return grants_; }
    // Asks capture for the permission set on capture's thread; on the main loop a set that
    // changed is kept and starts what it allows, and `done` gets the set.
    void refreshGrants(std::function<void(const Permissions::Grants&)> done = {});
    KeepAwake& lid() { return *lid_; }
    // The desktop's windows, for reopen and the "show" tool.
    void setWindows(std::unique_ptr<Windows> windows) { windows_ = std::move(windows); }

    // A new pairing, which the link takes at once (dropping every phone); `done` on the main
    // loop. When none can be made now, nothing changes: the reason is logged and goes to
    // `refused`, on the main loop.
    void newPairing(std::function<void(LocalPairing)> done, std::function<void(const std::string& why)> refused);
    // The pairing and everything queued removed, the phones dropped; `done` on the main loop.
    void forgetPairing(std::function<void()> done);

    // The seven control tools, in the order the MCP server lists them.
    static const std::vector<Control::Tool>& tools();
    // Carries out a tool on the main loop; `reply` gets the result there, at once or once the
    // work of another queue has finished.
    void call(const std::string& name, const nlohmann::json& arguments, Control::Reply reply);
    // A hook payload, on its connection's thread: reads the transcript it names at once and
    // again a moment later.
    void hook(const nlohmann::json& payload);
    // Before the process ends (a stop of the service): the ingester commits the step it is in
    // and reads no more, and the ingest and outbox queues finish the job they are running, for
    // at most `stopWaitSeconds` each. Call on the main loop.
    void stop();
    static constexpr double stopWaitSeconds = 10;

    // The pairing payload drawn for a terminal, or as a PNG; nothing when it cannot be drawn.
    static std::optional<std::string> qrText(std::string_view payload);
    static std::optional<std::string> qrPNG(std::string_view payload);

private:
    void startIngest();
    void startLid();
    void startHealth();
    void startCapture();
    static std::optional<SymmetricKey> linkKey(const std::string& base64);
    void startLink();
    void linkEffect(LinkEffect effect);
    void every(double seconds, Executor& executor, std::function<void()> job);
    // Another copy took the resident place: this one stops serving, leaving the sockets at
    // their paths to it, and ends.
    void giveWay(const std::string& taker);

    void status(Control::Reply reply);
    void pair(const nlohmann::json& arguments, Control::Reply reply);
    void unpair(Control::Reply reply);
    Control::ToolResult show();
    void rescan(const nlohmann::json& arguments, Control::Reply reply);
    void keepAwake(const nlohmann::json& arguments, Control::Reply reply);
    Control::ToolResult permission(const nlohmann::json& arguments);

    DaemonPlatform platform_;
    LocalCalendar calendar_;
    Store store_;
    Redactor redactor_;
    DesktopSessions desktopSessions_;
    // The desktop session's parent, else the scratch-pad parent of the transcript.
    ParentLookup parents_;
    DesktopEntryApplications applications_;
    AppNames appNames_;
    DesktopEntryIcons icons_;
    // The queues stop first when the daemon goes, so that no job of the ingester or the outbox
    // runs after them, and are freed last: the ingester's file watcher may post until it goes.
    std::unique_ptr<SerialQueue> healthQueue_;
    std::unique_ptr<SerialQueue> countQueue_;
    std::unique_ptr<SerialQueue> outboxQueue_;
    std::unique_ptr<SerialQueue> ingestQueue_;
    std::unique_ptr<Outbox> outbox_;
    std::unique_ptr<Ingest> ingest_;
    // What the status says was captured today, counted off the main loop.
    std::unique_ptr<CapturedToday> capturedToday_;
    Link link_;
    PairingImage pairingImage_;
    std::unique_ptr<KeepAwake> lid_;
    std::unique_ptr<Capture> capture_;
    // Window pictures of capture leave its thread for their own. Goes before capture, so that
    // the jobs its stop runs find capture still there.
    std::unique_ptr<SerialQueue> shotQueue_;
    Permissions::Grants grants_;  // the permission set last seen
    std::optional<Control::Listener> hooks_;
    std::optional<Control::Listener> mcp_;
    // The lock and the two control sockets, kept at their paths.
    std::unique_ptr<Residence> residence_;
    // Filled by the panel on a desktop session; headless there is nothing to show.
    std::unique_ptr<Windows> windows_;
    bool busy_ = false;  // a rescan started by the "rescan" tool is running
    // Why the pairing was removed at start-up: the link's certificate was replaced, which the
    // phone's pin no longer matches. Cleared by the next pairing.
    std::optional<std::string> pairingLost_;
    // Ended first when the daemon goes: jobs left on executors that outlive it (the main loop,
    // capture's thread, the programs' queue) do nothing after that, and one running holds it up.
    Lifeline life_;
};
