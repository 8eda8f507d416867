#include "core/panel/PrivacyPolicy.hpp"

#include "FakeDefaults.hpp"
#include "FakeLog.hpp"
#include "FakeProcessRunner.hpp"
#include "ManualExecutor.hpp"
#include "RecordingAlerts.hpp"

#include <gtest/gtest.h>

namespace {

struct PrivacyPolicyTest : ::testing::Test {
    FakeDefaults defaults;
    FakeProcessRunner runner;
    ManualExecutor main, programs;
    RecordingAlerts alerts;
    FakeLog log;
    PrivacyPolicy policy{{runner, main, programs, defaults, alerts, log}};

    void open() {
        policy.open();
        programs.runAll();
        main.runAll();
    }
};

// Without a site nothing is started, and the alert says why, as the update check's does; a
// setting that is not an https origin is logged as well.
TEST_F(PrivacyPolicyTest, WithoutASiteAnAlertSaysSo) {
    for (const char* setting : {"", "http://example.org", "https://example.org/path", "javascript:alert(1)"}) {
        SCOPED_TRACE(setting);
        if (*setting) {
            ASSERT_TRUE(defaults.set("website", setting));
        }
        alerts.shown.clear();
        open();
        EXPECT_TRUE(runner.calls().empty());
        EXPECT_EQ(alerts.shown,
                  (std::vector<RecordingAlerts::Shown>{{"Couldn't open the privacy policy", "No website is set."}}));
        EXPECT_EQ(log.contains("\"website\""), *setting != '\0');
    }
}

TEST_F(PrivacyPolicyTest, ASiteOpensItsPrivacyPageInTheBrowser) {
    ASSERT_TRUE(defaults.set("website", "https://example.org/"));
    runner.script(PrivacyPolicy::opener, {true, ""});
    policy.open();
    EXPECT_TRUE(runner.calls().empty()) << "the browser starts off the main loop";
    programs.runAll();
    main.runAll();
    ASSERT_EQ(runner.calls().size(), 1u);
    EXPECT_EQ(runner.calls()[0].path, PrivacyPolicy::opener);
    EXPECT_EQ(runner.calls()[0].arguments, std::vector<std::string>{"https://example.org/privacy"});
    EXPECT_TRUE(alerts.shown.empty());
}

TEST_F(PrivacyPolicyTest, ABrowserThatDoesNotStartIsToldAndLogged) {
    ASSERT_TRUE(defaults.set("website", "https://example.org"));
    open();  // the opener is not scripted: it cannot be started
    EXPECT_TRUE(log.contains("could not open https://example.org/privacy"));
    EXPECT_EQ(alerts.shown, (std::vector<RecordingAlerts::Shown>{
                                {"Couldn't open the privacy policy", "No browser opened https://example.org/privacy."}}));
}

}  // namespace
