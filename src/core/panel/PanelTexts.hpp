#pragma once
#include "core/daemon/Permissions.hpp"

#include <optional>
#include <string>

// The texts the panel and the first-run window show, from the model's fields.
namespace PanelTexts {

// Home's line under the name: the phone's state, or the sync error in full.
std::string syncLine(bool joined, const std::string& sync);
std::string activityLine(bool working, int sessionsToday);
// "On until " and the end time, else "Off".
std::string keepAwakeDetail(const std::optional<std::string>& untilTime);
// The lid session's own note when it has one, else what keep awake does.
std::string keepAwakeNote(const std::string& lidNote);
// Why keep awake is still not set up after the one-time set-up answered no: `unknownBecause`
// when the system could not be asked (the session's own words), else a refusal.
std::string setUpFailedNote(const std::optional<std::string>& unknownBecause);
std::string captureNote(const std::string& captureStatus);
// The settings page's iPhone row.
std::string iPhoneValue(bool paired, const std::string& sync);
std::string rescanTitle(bool busy);

// The first-run permissions page's note, absent while Accessibility and Screen Recording are
// granted (Input Monitoring alone never brings it).
std::optional<std::string> permissionsNote(const Permissions::Grants& grants);
// The first-run footer's right button on steps 1 to 3.
std::string footerLabel(int step, const Permissions::Grants& grants, bool lidReady, bool joined);

// The first-run keep-awake row's title once keep awake is set up, and what a set-up that worked
// says on either page.
inline constexpr const char* keepAwakeReady = "Keep awake is ready";
// Where the first-run window sends the user for what it set up: the tray where the desktop shows
// the mark (`markShown`), else the panel, which a start from the application menu opens.
std::string keepAwakeReadyDetail(bool markShown);
// The pairing page's words once the phone joined.
std::string joinedText(bool markShown);

// What the first-run pairing page shows, the first that applies.
enum class PairingState { joined, code, error, making };
PairingState pairingState(bool joined, bool hasCode, bool hasError);

}  // namespace PanelTexts
