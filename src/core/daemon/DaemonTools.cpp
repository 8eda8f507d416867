// The control tools: what agents (over the MCP socket) and the command line ask of the daemon.
#include "core/daemon/Daemon.hpp"

#include "core/daemon/QRCode.hpp"
#include "kit/text/Text.hpp"
#include "platform/Log.hpp"
#include "platform/process/Executor.hpp"
#include "platform/process/ProcessRunner.hpp"

#include <algorithm>

using Json = nlohmann::json;


namespace {

const char* const scanText =
    "Scan this QR code with the Vazezi Ruvuru app on your iPhone (same Wi\u2011Fi as this computer). In a terminal, "
    "`vazezi-ruvuru pair` draws it there. Anyone holding this code can read your agent history, so don't share it.";

const char* mark(bool granted) { return granted ? "\u2713" : "\u2717"; }

// The argument when it has the wanted type; a wrongly typed one counts as absent.
const Json* argument(const Json& arguments, const char* key, bool (Json::*isType)() const noexcept) {
    auto found = arguments.find(key);
    if (found == arguments.end() || !((*found).*isType)()) return nullptr;
    return &*found;
}

}  // namespace

const std::vector<Control::Tool>& Daemon::tools() {
    static const std::vector<Control::Tool> list{
        {"status",
         "Vazezi Ruvuru on this computer: iPhone pairing and connection, privacy permissions, keep-awake, log format "
         "warnings, what was captured today."},
        {"pair",
         "Pair an iPhone: makes a new key and shows the QR code to scan with the Vazezi Ruvuru app (same "
         "Wi\u2011Fi). Replaces any earlier pairing."},
        {"show", "Open Vazezi Ruvuru's window on this computer: first-run setup, or its panel once set up."},
        {"unpair", "Unpair the iPhone and delete everything waiting for it on this computer."},
        {"rescan", "Read the agent logs again from scratch.",
         Json{{"days", {{"type", "integer"}, {"description", "how many days back (default 3)"}}}}},
        {"keep_awake",
         "Lid session: agents keep running with the lid closed. setup (one-time, asks for the admin password), "
         "start, stop.",
         Json{{"action", {{"type", "string"}, {"enum", {"setup", "start", "stop"}}}},
              {"hours", {{"type", "number"}, {"description", "for start, default 2"}}}},
         {"action"}},
        {"permission", "Ask the system for a permission the screen layer needs.",
         Json{{"which", {{"type", "string"}, {"enum", {"ax", "input", "screen"}}}}}, {"which"}},
    };
    return list;
}

void Daemon::call(const std::string& name, const Json& arguments, Control::Reply reply) {
    if (name == "status") return status(std::move(reply));
    if (name == "pair") return pair(arguments, std::move(reply));
    if (name == "show") return reply(show());
    if (name == "unpair") return unpair(std::move(reply));
    if (name == "rescan") return rescan(arguments, std::move(reply));
    if (name == "keep_awake") return keepAwake(arguments, std::move(reply));
    if (name == "permission") return reply(permission(arguments));
    reply(Control::text("unknown tool", true));
}

// Reads only what answers at once, never the store or another queue: the outbox's pairing and
// status, the drift note, the link's phones and today's count are kept for readers on any
// thread, so a back-fill, a long tick or rescan, or a phone's listing never holds it up.
void Daemon::status(Control::Reply reply) {
    const auto pairing = outbox_->pairing();
    std::string text = "iPhone: ";
    if (!pairing) text += "not paired" + (pairingLost_ ? ": " + *pairingLost_ : std::string()) + " (use `pair`)";
    else if (pairing->joined) text += "paired, " + std::to_string(link_.connected()) + " connected now";
    else text += "waiting for the QR scan";

    text += "\nSync: " + outbox_->status();
    if (auto error = link_.error()) text += " \u00b7 link error: " + *error;

    text += std::string("\nPermissions: Accessibility ") + mark(grants_.ax) + ", Input Monitoring " +
            mark(grants_.input) + ", Screen Recording " + mark(grants_.screen) + " \u00b7 capture " + capture_->status();

    // What the session knows now: it asks the system on its own queue.
    text += "\nKeep awake: ";
    if (auto until = lid_->until()) text += "on until " + calendar_.shortTime(*until);
    else if (const auto setUp = lid_->setUpState(); !setUp.done) text += "not known: " + setUp.unknownBecause;
    else text += *setUp.done ? "off" : "not set up";

    if (auto note = ingest_->driftNote()) text += "\n" + *note;
    if (auto error = store_.writeError()) text += "\nStore: cannot write (" + *error + "); reading waits and retries";
    if (auto fault = ingest_->codexFault()) text += "\nCodex history: " + *fault;
    for (const std::string& line : residence_->statusLines()) text += "\n" + line;

    text += "\nCaptured today: ";
    if (const auto today = capturedToday_->known())
        text += std::to_string(today->events) + " events in " + std::to_string(today->sessions) + " sessions";
    else text += "counting\u2026";
    reply(Control::text(text));
}

// Without the certificate there is no pin for the code; a phone paired while the store cannot be
// written would get nothing, and a pairing the secret store did not keep dies at the next start.
// The earlier pairing stays then.
void Daemon::newPairing(std::function<void(LocalPairing)> done, std::function<void(const std::string&)> refused) {
    std::optional<std::string> why;
    if (link_.fingerprint().empty())
        why = "Could not pair: the phone link has no TLS certificate (" + link_.error().value_or("not started yet") + ")";
    else if (auto error = store_.writeError())
        why = "Cannot pair now: the store cannot be written (" + *error + ").";
    if (why) {
        platform_.log.write("RevedOzovez: " + *why);
        return platform_.main.post([why = *why, refused = std::move(refused)] { refused(why); });
    }
    outbox_->pair([this, done = std::move(done), refused = std::move(refused)](std::optional<LocalPairing> made) mutable {
        if (!made) {
            const std::string notKept = "Could not pair: the secret store did not keep the new pairing; the earlier one stays.";
            platform_.log.write("RevedOzovez: " + notKept);
            return platform_.main.post([notKept, refused = std::move(refused)] { refused(notKept); });
        }
        platform_.main.post([this, pairing = std::move(*made), done = std::move(done)] {
            link_.setKey(linkKey(pairing.key));
            pairingImage_.remove();  // an earlier code is dead now
            pairingLost_.reset();
            done(pairing);
        });
    });
}

void Daemon::forgetPairing(std::function<void()> done) {
    outbox_->unpair([this, done = std::move(done)]() mutable {
        platform_.main.post([this, done = std::move(done)] {
            link_.setKey(std::nullopt);
            pairingImage_.remove();
            done();
        });
    });
}

// A new key, then on the main loop the code is drawn.
void Daemon::pair(const Json& arguments, Control::Reply reply) {
    const Json* show = argument(arguments, "show", &Json::is_string);
    const std::string how = show ? show->get<std::string>() : "";
    auto refused = [reply](const std::string& why) { reply(Control::text(why, true)); };
    newPairing([this, how, reply = std::move(reply)](const LocalPairing& pairing) {
        const std::string payload = link_.qr(pairing.key).value_or("");
        if (how == "terminal") {
            auto drawn = qrText(payload);
            return reply(drawn ? Control::text(*drawn) : Control::text("Could not draw the QR code", true));
        }
        auto png = qrPNG(payload);
        if (!png) return reply(Control::text("Could not draw the QR code", true));
        if (how == "preview") {
            (void)pairingImage_.write(*png);
            platform_.programs.post([this] { (void)platform_.runner.sh("/usr/bin/xdg-open", {pairingImage_.path()}); });
        }
        Control::ToolResult result;
        result.content = Json::array({Json{{"type", "image"}, {"data", Text::base64(*png)}, {"mimeType", "image/png"}},
                                      Json{{"type", "text"}, {"text", scanText}}});
        reply(result);
    }, std::move(refused));
}

void Daemon::unpair(Control::Reply reply) {
    forgetPairing([reply = std::move(reply)] {
        reply(Control::text("Unpaired. Everything waiting for the iPhone was deleted."));
    });
}

// Without a display there is nothing to open; the launcher reads the error as its cue to hand
// the service this session's display.
Control::ToolResult Daemon::show() {
    if (!windows_) return Control::text("No display: this copy runs without windows.", true);
    windows_->reopen();
    return Control::text("ok");
}

// The logs are read on the ingest queue; the main loop goes on serving meanwhile and picks the
// answer up when the rescan is over.
void Daemon::rescan(const Json& arguments, Control::Reply reply) {
    // Beyond a century back the answer is the same; the bound keeps the seconds in range.
    constexpr std::int64_t fewest = 1, most = 36'500;
    int days = 3;
    if (auto given = arguments.find("days"); given != arguments.end()) {
        // Read as signed, a number of 2^63 or more is negative, so out of range too.
        const bool inRange = given->is_number_integer() && given->get<std::int64_t>() >= fewest &&
                             given->get<std::int64_t>() <= most;
        if (!inRange)
            return reply(Control::invalidParams("days must be a whole number from " + std::to_string(fewest) +
                                                " to " + std::to_string(most)));
        days = int(given->get<std::int64_t>());
    }
    if (busy_) return reply(Control::text("Already reading the logs."));
    busy_ = true;
    ingest_->rescan(days, [this, days, reply = std::move(reply)]() mutable {
        platform_.main.post([this, days, reply = std::move(reply)] {
            busy_ = false;
            outbox_->markDirty();
            reply(Control::text("Read the last " + std::to_string(days) + " days again: " +
                                std::to_string(store_.eventCount()) + " events."));
        });
    });
}

// The session asks the system on its own queue (the set-up waits for the user's answer to the
// desktop's prompt); the main loop serves meanwhile and the answer comes when it is done.
void Daemon::keepAwake(const Json& arguments, Control::Reply reply) {
    const Json* action = argument(arguments, "action", &Json::is_string);
    const std::string what = action ? action->get<std::string>() : "stop";
    if (what == "setup")
        return lid_->installSudoers([reply = std::move(reply)](bool installed) {
            reply(installed ? Control::text("Keep awake is set up.")
                            : Control::text("Setup was cancelled or failed.", true));
        });
    if (what == "start") {
        const Json* hours = argument(arguments, "hours", &Json::is_number);
        auto answer = [this, reply = std::move(reply)](const KeepAwake::Started& started) {
            if (started.setUp == false) return reply(Control::text("Run keep_awake with action setup first.", true));
            if (started.until)
                return reply(Control::text("Keep awake on until " + calendar_.shortTime(*started.until) + ". " +
                                           started.note));
            reply(Control::text(started.note, true));
        };
        return lid_->start(hours ? hours->get<double>() : 2.0, std::move(answer));
    }
    lid_->stop("stopped", [reply = std::move(reply)] { reply(Control::text("Keep awake is off.")); });
}

Control::ToolResult Daemon::permission(const Json& arguments) {
    const Json* which = argument(arguments, "which", &Json::is_string);
    const std::string asked = which ? which->get<std::string>() : "ax";
    capture_->request(asked);
    // No settings pane exists to open: accessibility is switched on here, the rest needs nothing.
    if (asked == "ax")
        return Control::text(
            "Turned on accessibility for this desktop. Vazezi Ruvuru picks the change up within a few seconds.");
    return Control::text("Nothing to turn on: X11 allows it.");
}

std::optional<std::string> Daemon::qrText(std::string_view payload) {
    auto image = QRCode::image(payload, QRCode::Level::L);
    if (!image) return std::nullopt;
    return QRCode::terminal(*image);
}

std::optional<std::string> Daemon::qrPNG(std::string_view payload) {
    auto image = QRCode::image(payload, QRCode::Level::M);
    if (!image) return std::nullopt;
    return QRCode::png(*image, 8);
}
