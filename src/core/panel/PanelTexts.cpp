#include "core/panel/PanelTexts.hpp"

namespace PanelTexts {

std::string syncLine(bool joined, const std::string& sync) {
    if (!joined) return "No iPhone paired";
    return sync.starts_with("Sync error") ? sync : "iPhone connected";
}

std::string activityLine(bool working, int sessionsToday) {
    return working ? "An agent is working now" : std::to_string(sessionsToday) + " sessions today";
}

std::string keepAwakeDetail(const std::optional<std::string>& untilTime) {
    return untilTime ? "On until " + *untilTime : "Off";
}

std::string keepAwakeNote(const std::string& lidNote) {
    if (!lidNote.empty()) return lidNote;
    return "Agents keep running with the lid closed. Turns off on the timer, on low battery, or if the computer "
           "gets hot.";
}

std::string setUpFailedNote(const std::optional<std::string>& unknownBecause) {
    return "Keep awake isn't set up: " + unknownBecause.value_or("the request was cancelled or refused") + ".";
}

std::string captureNote(const std::string& captureStatus) {
    return "Records what agents do in apps, including computer use. Your own clicks and typing are never recorded. "
           "Status: " +
           captureStatus + ".";
}

std::string iPhoneValue(bool paired, const std::string& sync) {
    return paired ? sync : "Not paired";
}

std::string rescanTitle(bool busy) {
    return busy ? "Reading\u2026" : "Rescan the last 3 days";
}

std::optional<std::string> permissionsNote(const Permissions::Grants& grants) {
    if (grants.ax && grants.screen) return std::nullopt;
    return std::string("You can continue without them: you'll still get every coding session and recap, but no "
                       "quobel of what agents did in apps") +
           (grants.screen ? "" : " and no screenshots") + ".";
}

std::string footerLabel(int step, const Permissions::Grants& grants, bool lidReady, bool joined) {
    if (step > 2) return joined ? "Done" : "Finish later";
    const bool ready = step == 1 ? grants.ax && grants.screen : lidReady;
    return ready ? "Continue" : "Skip for now";
}

std::string keepAwakeReadyDetail(bool markShown) {
    return markShown ? "Turn it on from the tray" : "Turn it on from the panel";
}

std::string joinedText(bool markShown) {
    return std::string("Your iPhone is connected. Sessions show up there in a few seconds.\n\n") +
           (markShown ? "Vazezi Ruvuru keeps running in the tray: click its mark there for keep awake, settings and "
                        "pairing."
                      : "Vazezi Ruvuru keeps running: start it again from the application menu for keep awake, "
                        "settings and pairing.");
}

PairingState pairingState(bool joined, bool hasCode, bool hasError) {
    if (joined) return PairingState::joined;
    if (hasCode) return PairingState::code;
    if (hasError) return PairingState::error;
    return PairingState::making;
}

}  // namespace PanelTexts
