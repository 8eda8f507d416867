// The control tools: what agents (over the MCP socket) and the command line ask of the daemon.
#include "core/daemon/Daemon.hpp"

#include "core/daemon/QRCode.hpp"
#include "kit/Text.hpp"
#include "platform/Executor.hpp"

#include <algorithm>

using Json = nlohmann::json;


namespace {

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
         "Vazezi Ruvuru on this Mac: iPhone pairing and connection, privacy permissions, keep-awake, log format "
         "warnings, what was captured today."},
        {"pair",
         "Pair an iPhone: makes a new key and shows the QR code to scan with the Vazezi Ruvuru app (same "
         "Wi\u2011Fi). Replaces any earlier pairing."},
        {"show", "Open Vazezi Ruvuru's window on this Mac: first-run setup, or its panel once set up."},
        {"unpair", "Unpair the iPhone and delete everything waiting for it on this Mac."},
        {"rescan", "Read the agent logs again from scratch.",
         Json{{"days", {{"type", "integer"}, {"description", "how many days back (default 3)"}}}}},
        {"keep_awake",
         "Lid session: agents keep running with the lid closed. setup (one-time, asks for the admin password), "
         "start, stop.",
         Json{{"action", {{"type", "string"}, {"enum", {"setup", "start", "stop"}}}},
              {"hours", {{"type", "number"}, {"description", "for start, default 2"}}}},
         {"action"}},
        {"permission", "Ask macOS for a permission the screen layer needs (opens System Settings).",
         Json{{"which", {{"type", "string"}, {"enum", {"ax", "input", "screen"}}}}}, {"which"}},
    };
    return list;
}

void Daemon::call(const std::string& name, const Json& arguments, Control::Reply reply) {
    if (name == "show") return reply(show());
    if (name == "rescan") return rescan(arguments, std::move(reply));
    if (name == "keep_awake") return reply(keepAwake(arguments));
    if (name == "permission") return reply(permission(arguments));
    reply(Control::text("unknown tool", true));
}

Control::ToolResult Daemon::show() {
    if (windows_) windows_->reopen();
    return Control::text("ok");
}

// The logs are read on the ingest queue; the main loop goes on serving meanwhile and picks the
// answer up when the rescan is over.
void Daemon::rescan(const Json& arguments, Control::Reply reply) {
    if (busy_) return reply(Control::text("Already reading the logs."));
    busy_ = true;
    const Json* requested = argument(arguments, "days", &Json::is_number_integer);
    // Beyond a century back the answer is the same; the bound keeps the seconds in range.
    const int days = requested ? int(std::clamp<std::int64_t>(requested->get<std::int64_t>(), 0, 36'500)) : 3;
    ingest_->rescan(days, [this, days, reply = std::move(reply)]() mutable {
        platform_.main.post([this, days, reply = std::move(reply)] {
            busy_ = false;
            reply(Control::text("Read the last " + std::to_string(days) + " days again: " +
                                std::to_string(store_.eventCount()) + " events."));
        });
    });
}

Control::ToolResult Daemon::keepAwake(const Json& arguments) {
    const Json* action = argument(arguments, "action", &Json::is_string);
    const std::string what = action ? action->get<std::string>() : "stop";
    if (what == "setup") {
        if (lid_ && lid_->installSudoers()) return Control::text("Keep awake is set up.");
        return Control::text("Setup was cancelled or failed.", true);
    }
    if (what == "start") {
        if (!lid_ || !lid_->canToggleSleep()) return Control::text("Run keep_awake with action setup first.", true);
        const Json* hours = argument(arguments, "hours", &Json::is_number);
        lid_->start(hours ? hours->get<double>() : 2.0);
        const auto until = lid_->until();
        if (lid_->active() && until)
            return Control::text("Keep awake on until " + timeOfDay(*until) + ". " + lid_->note());
        return Control::text(lid_->note(), !lid_->active());
    }
    if (lid_) lid_->stop("stopped");
    return Control::text("Keep awake is off.");
}

Control::ToolResult Daemon::permission(const Json& arguments) {
    const Json* which = argument(arguments, "which", &Json::is_string);
    if (capture_) capture_->request(which ? which->get<std::string>() : "ax");
    return Control::text(
        "Opened System Settings. Turn on Vazezi Ruvuru there; it picks the change up within a few seconds.");
}

std::string Daemon::timeOfDay(Date date) const {
    return calendar_.timeOfDay(date);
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
