#include "core/panel/UpdateCheck.hpp"

#include "FakeDefaults.hpp"
#include "FakeLog.hpp"
#include "FakeProcessRunner.hpp"
#include "LoopbackHttpServer.hpp"
#include "ManualExecutor.hpp"
#include "RecordingAlerts.hpp"
#include "TempDir.hpp"
#include "kit/version/Version.hpp"
#include "platform/net/CurlHttp.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

struct Case {
    const char* what;
    std::optional<std::string> answer;  // raw HTTP; none: the server closes without a word
    std::string version;
    bool updater;
    UpdateCheck::Alert alert;
};

const std::string updaterPath = "/home/u/.local/opt/vazezi-ruvuru/bin/ensure-daemon";

TEST(UpdateCheckTest, OutcomesAgainstALoopbackSite) {
    using S = LoopbackHttpServer;
    const Case cases[] = {
        {"the same version and a line break", S::answer(200, "0.1.0\n"), "0.1.0", true,
         {"You're up to date", "Vazezi Ruvuru 0.1.0 is the newest version."}},
        {"another version, with an updater", S::answer(200, " 0.2.0\r\n"), "0.1.0", true,
         {"Updating to 0.2.0", "Vazezi Ruvuru restarts by itself in a moment."}},
        {"another version, without one", S::answer(200, "0.2.0"), "0.1.0", false,
         {"Version 0.2.0 is available",
          "This copy (0.1.0) doesn't update itself. Download the new one at 127.0.0.1."}},
        {"a 404 page counts as another version", S::answer(404, "Not Found"), "0.1.0", true,
         {"Updating to Not Found", "Vazezi Ruvuru restarts by itself in a moment."}},
        {"an error page shows its first line, cut", S::answer(500, "<html><body><h1>500 Internal Server Error</h1>\n<p>x</p>"),
         "0.1.0", false,
         {"Version <html><body><h1>500 Internal Server Erro\u2026 is available",
          "This copy (0.1.0) doesn't update itself. Download the new one at 127.0.0.1."}},
        {"an empty body", S::answer(200, ""), "0.1.0", true,
         {"Updating to ", "Vazezi Ruvuru restarts by itself in a moment."}},
        {"an answer past the cap counts as none", S::answer(200, std::string(UpdateCheck::answerLimit + 1, '9')),
         "0.1.0", true, {"Couldn't check for updates", "127.0.0.1 didn't answer. Try again later."}},
        {"no answer", std::nullopt, "0.1.0", true,
         {"Couldn't check for updates", "127.0.0.1 didn't answer. Try again later."}},
        {"text that is not UTF-8", S::answer(200, "\xff\xfe"), "0.1.0", true,
         {"Couldn't check for updates", "127.0.0.1 didn't answer. Try again later."}},
        {"a build without a version", S::answer(200, "0.1.0"), Version::orDev(""), false,
         {"Version 0.1.0 is available",
          "This copy (dev) doesn't update itself. Download the new one at 127.0.0.1."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackHttpServer site([&](const LoopbackHttpServer::Request&) { return c.answer; });
        TempDir support;
        const std::string marker = support.write("update-checked", "");
        FakeDefaults defaults;
        ASSERT_TRUE(defaults.set("website", "http://127.0.0.1:" + std::to_string(site.port())));
        CurlHttp http;
        FakeProcessRunner runner;
        runner.script(updaterPath, {true, ""});
        ManualExecutor main, programs;
        RecordingAlerts alerts;
        FakeLog log;
        UpdateCheck check({http, runner, main, programs, defaults, alerts, log, c.version,
                           c.updater ? std::optional(updaterPath) : std::nullopt, marker});
        check.check();
        check.check();  // one check at a time
        programs.runAll();
        EXPECT_TRUE(alerts.shown.empty());  // the alert comes after the updater has exited
        main.runAll();
        ASSERT_EQ(alerts.shown.size(), 1u);
        EXPECT_EQ(alerts.shown[0], (RecordingAlerts::Shown{c.alert.message, c.alert.informative}));
        EXPECT_FALSE(check.running());

        const bool updating = c.alert.message.starts_with("Updating");
        EXPECT_EQ(runner.calls().size(), updating ? 1u : 0u);
        if (updating) {
            EXPECT_TRUE(runner.calls()[0].arguments.empty());
        }
        EXPECT_EQ(std::filesystem::exists(marker), !updating);
        if (c.answer) {
            ASSERT_EQ(site.requests().size(), 1u);
            EXPECT_EQ(site.requests()[0].method, "GET");
            EXPECT_EQ(site.requests()[0].target, "/download/version");
        }
    }
}

TEST(UpdateCheckTest, WithoutASiteNothingIsFetched) {
    for (const char* setting : {"", "ftp://example.org", "http://example.org", "https://example.org/path"}) {
        FakeDefaults defaults;
        if (*setting) {
            ASSERT_TRUE(defaults.set("website", setting));
        }
        CurlHttp http;
        FakeProcessRunner runner;
        ManualExecutor main, programs;
        RecordingAlerts alerts;
        FakeLog log;
        UpdateCheck check({http, runner, main, programs, defaults, alerts, log, "0.1.0", updaterPath, "/nonexistent"});
        check.check();
        EXPECT_EQ(programs.readyCount(), 0u) << setting;
        ASSERT_EQ(alerts.shown.size(), 1u);
        EXPECT_EQ(alerts.shown[0], (RecordingAlerts::Shown{"Couldn't check for updates", "No update site is set."}));
        EXPECT_EQ(log.contains("\"website\""), *setting != '\0') << setting;
    }
}

}  // namespace
