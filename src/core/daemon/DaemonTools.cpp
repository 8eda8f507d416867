// The control tools: what agents (over the MCP socket) and the command line ask of the daemon.
#include "core/daemon/Daemon.hpp"

#include "core/daemon/QRCode.hpp"
#include "kit/Text.hpp"

using nlohmann::json;

namespace {

// The argument when it has the wanted type; a wrongly typed one counts as absent.
const json* argument(const json& arguments, const char* key, bool (json::*isType)() const noexcept) {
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
         json{{"days", {{"type", "integer"}, {"description", "how many days back (default 3)"}}}}},
        {"keep_awake",
         "Lid session: agents keep running with the lid closed. setup (one-time, asks for the admin password), "
         "start, stop.",
         json{{"action", {{"type", "string"}, {"enum", {"setup", "start", "stop"}}}},
              {"hours", {{"type", "number"}, {"description", "for start, default 2"}}}},
         {"action"}},
        {"permission", "Ask macOS for a permission the screen layer needs (opens System Settings).",
         json{{"which", {{"type", "string"}, {"enum", {"ax", "input", "screen"}}}}}, {"which"}},
    };
    return list;
}

void Daemon::call(const std::string& name, const json& arguments, Control::Reply reply) {
    if (name == "show") return reply(show());
    if (name == "keep_awake") return reply(keepAwake(arguments));
    if (name == "permission") return reply(permission(arguments));
    reply(Control::text("unknown tool", true));
}

Control::ToolResult Daemon::show() {
    if (windows_) windows_->reopen();
    return Control::text("ok");
}

Control::ToolResult Daemon::keepAwake(const json& arguments) {
    const json* action = argument(arguments, "action", &json::is_string);
    const std::string what = action ? action->get<std::string>() : "stop";
    if (what == "setup") {
        if (lid_ && lid_->installSudoers()) return Control::text("Keep awake is set up.");
        return Control::text("Setup was cancelled or failed.", true);
    }
    if (what == "start") {
        if (!lid_ || !lid_->canToggleSleep()) return Control::text("Run keep_awake with action setup first.", true);
        const json* hours = argument(arguments, "hours", &json::is_number);
        lid_->start(hours ? hours->get<double>() : 2.0);
        const auto until = lid_->until();
        if (lid_->active() && until)
            return Control::text("Keep awake on until " + timeOfDay(*until) + ". " + lid_->note());
        return Control::text(lid_->note(), !lid_->active());
    }
    if (lid_) lid_->stop("stopped");
    return Control::text("Keep awake is off.");
}

Control::ToolResult Daemon::permission(const json& arguments) {
    const json* which = argument(arguments, "which", &json::is_string);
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
