#include "core/panel/PanelTexts.hpp"

#include <gtest/gtest.h>

namespace {

using namespace PanelTexts;

TEST(PanelTextsTest, HomeLines) {
    EXPECT_EQ(syncLine(false, "Waiting for iPhone…"), "No iPhone paired");
    EXPECT_EQ(syncLine(true, "Synced"), "iPhone connected");
    EXPECT_EQ(syncLine(true, "Sync error: disk full"), "Sync error: disk full");
    EXPECT_EQ(activityLine(true, 4), "An agent is working now");
    EXPECT_EQ(activityLine(false, 0), "0 sessions today");
    EXPECT_EQ(keepAwakeDetail(std::string("18:30")), "On until 18:30");
    EXPECT_EQ(keepAwakeDetail(std::nullopt), "Off");
    EXPECT_EQ(keepAwakeNote("Stopped: battery low"), "Stopped: battery low");
    EXPECT_EQ(keepAwakeNote(""), "Agents keep running with the lid closed. Turns off on the timer, on low battery, or "
                                 "if the computer gets hot.");
}

// A set-up that did not work says why: the system's refusal, or what kept it from being asked.
TEST(PanelTextsTest, SetUpFailedNoteByReason) {
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, "Keep awake isn't set up: the request was cancelled or refused."},
        {"the system bus cannot be reached", "Keep awake isn't set up: the system bus cannot be reached."},
        {"polkit does not answer", "Keep awake isn't set up: polkit does not answer."},
    };
    for (const auto& [why, note] : cases) EXPECT_EQ(setUpFailedNote(why), note);
}

TEST(PanelTextsTest, SettingsLines) {
    EXPECT_EQ(iPhoneValue(false, "Sync error: x"), "Not paired");
    EXPECT_EQ(iPhoneValue(true, "Waiting for iPhone…"), "Waiting for iPhone…");
    EXPECT_EQ(rescanTitle(true), "Reading…");
    EXPECT_EQ(rescanTitle(false), "Rescan the last 3 days");
    EXPECT_EQ(captureNote("off"), "Records what agents do in apps, including computer use. Your own clicks and typing "
                                  "are never recorded. Status: off.");
}

TEST(PanelTextsTest, PermissionsNoteByWhatIsMissing) {
    const std::string base = "You can continue without them: you'll still get every coding session and recap, but no "
                             "quobel of what agents did in apps";
    struct Case {
        Permissions::Grants grants;
        std::optional<std::string> note;
    };
    const Case cases[] = {
        {{true, true, true}, std::nullopt},
        {{true, false, true}, std::nullopt},  // Input Monitoring alone brings no note
        {{true, true, false}, base + " and no screenshots."},
        {{false, true, true}, base + "."},
        {{false, false, false}, base + " and no screenshots."},
    };
    for (const Case& c : cases) EXPECT_EQ(permissionsNote(c.grants), c.note);
}

TEST(PanelTextsTest, FooterLabelsByStep) {
    struct Case {
        int step;
        Permissions::Grants grants;
        bool lidReady, joined;
        const char* label;
    };
    const Case cases[] = {
        {1, {true, false, true}, false, false, "Continue"}, {1, {true, true, false}, true, true, "Skip for now"},
        {2, {}, true, false, "Continue"},                   {2, {true, true, true}, false, true, "Skip for now"},
        {3, {}, false, false, "Finish later"},              {3, {}, false, true, "Done"},
    };
    for (const Case& c : cases) EXPECT_EQ(footerLabel(c.step, c.grants, c.lidReady, c.joined), c.label) << c.step;
}

TEST(PanelTextsTest, PairingPageShowsTheFirstStateThatApplies) {
    EXPECT_EQ(pairingState(true, true, true), PairingState::joined);
    EXPECT_EQ(pairingState(false, true, true), PairingState::code);
    EXPECT_EQ(pairingState(false, false, true), PairingState::error);
    EXPECT_EQ(pairingState(false, false, false), PairingState::making);
}

}  // namespace
