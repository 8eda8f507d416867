// The lid session against a fake power manager, fake supplies, a fake clock and a manual
// loop that is both its queue and the main loop: starts and refusals, its checks, the
// backlight, power events and the marker; what readers see while its queue is busy.
#include "FakeClock.hpp"
#include "FakeDisplayAwake.hpp"
#include "FakeDisplayPower.hpp"
#include "FakeLog.hpp"
#include "FakePower.hpp"
#include "FakePowerSupplies.hpp"
#include "FileMode.hpp"
#include "FileText.hpp"
#include "ManualExecutor.hpp"
#include "TempDir.hpp"
#include "core/lid/Lid.hpp"
#include "kit/store/Store.hpp"
#include "platform/files/AtomicFile.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const priorNote = "Sleep was already off (another keep-awake app?). It stays off after this session.";
const char* const setupNote = "Couldn't turn sleep off: set up keep awake first.";

class LidTest : public ::testing::Test {
public:
    // A session whose first steps (the marker, the first readings) have run.
    Lid& make(pid_t pid = 812) {
        lid = std::make_unique<Lid>(LidLayers{store, power, supplies, display, displayPower, main, main, clock, log,
                                              marker, pid, [this] { ++changes; }});
        main.runAll();
        return *lid;
    }
    // Asks for a start or a stop and lets the session's queue do it.
    void start(double hours) {
        lid->start(hours);
        main.runAll();
    }
    void stop(const std::string& why) {
        lid->stop(why);
        main.runAll();
    }
    std::vector<Event> powerEvents() { return store.events("mac-power"); }
    std::optional<Event> last(const std::string& op) {
        std::optional<Event> found;
        for (auto& event : powerEvents())
            if (textAt(event.detail, "op") == op) found = event;
        return found;
    }

    TempDir dir;
    std::string marker = dir.file("lid-session.json");
    std::string brightness = dir.file("lid-brightness.json");
    FakeClock clock;
    ManualExecutor main{&clock};
    FakeLog log;
    Store store{dir.file("quobel.sqlite"), log, clock};
    FakePower power;
    FakePowerSupplies supplies;
    FakeDisplayAwake display;
    FakeDisplayPower displayPower;
    int changes = 0;
    std::unique_ptr<Lid> lid;
};

TEST_F(LidTest, StartsOrRefusesAsBatteryHeatAndOtherLocksSay) {
    const Power::Inhibitor otherSleep{"sleep", "caffeine", "", "block", 1000, 4242};
    const Power::Inhibitor otherLid{"handle-lid-switch", "gnome", "", "block", 1000, 4243};
    const Power::Inhibitor otherDelay{"sleep", "NetworkManager", "", "delay", 0, 4244};
    const Power::Inhibitor otherIdle{"idle", "player", "", "block", 1000, 4245};
    struct Case {
        const char* name;
        std::optional<int> battery;
        bool hot;
        bool refuse;
        std::vector<Power::Inhibitor> others;
        std::string lidSwitch;
        bool active;
        std::string note;
        bool lockAsked;
    };
    const std::vector<Case> cases{
        {"19 % on battery", 19, false, false, {}, "suspend", false, "battery below 20%", false},
        {"20 % goes on", 20, false, false, {}, "suspend", true, "", true},
        {"mains power and hot", std::nullopt, true, false, {}, "suspend", false, "the computer is too hot", false},
        {"battery wins over heat", 5, true, false, {}, "suspend", false, "battery below 20%", false},
        {"lock refused", std::nullopt, false, true, {}, "suspend", false, setupNote, true},
        {"another block of sleep", std::nullopt, false, false, {otherSleep}, "suspend", true, priorNote, true},
        {"another block of the lid switch", std::nullopt, false, false, {otherLid}, "suspend", true, priorNote, true},
        {"the lid switch ignored", std::nullopt, false, false, {}, "ignore", true, priorNote, true},
        {"a delay lock or an idle block is no prior", std::nullopt, false, false, {otherDelay, otherIdle}, "suspend",
         true, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        power = FakePower{};
        power.refuse = c.refuse;
        power.others = c.others;
        power.lidSwitch = c.lidSwitch;
        supplies.level = c.battery;
        supplies.hot = c.hot;
        display = FakeDisplayAwake{};
        changes = 0;
        make();
        start(3);
        EXPECT_EQ(lid->active(), c.active);
        EXPECT_EQ(lid->until().has_value(), c.active);
        EXPECT_EQ(lid->note(), c.note);
        EXPECT_GE(changes, 1);
        EXPECT_EQ(!power.locks.empty(), c.lockAsked);
        EXPECT_EQ(power.held(), c.active ? 1u : 0u);
        EXPECT_EQ(display.held, c.active);
        if (c.active) {
            const auto& lock = power.locks.front().inhibitor;
            EXPECT_EQ(lock.what, "sleep:handle-lid-switch:idle");
            EXPECT_EQ(lock.who, "Vazezi Ruvuru");
            EXPECT_EQ(lock.mode, "block");
            EXPECT_EQ(lid->until()->ms, clock.nowMs() + 3 * 3'600'000);
        }
        EXPECT_EQ(std::filesystem::exists(marker), c.active);
        stop("stopped");
        EXPECT_EQ(power.held(), 0u);
        EXPECT_FALSE(display.held);
        lid.reset();
    }
}

TEST_F(LidTest, ADesktopThatWillNotKeepTheDisplayAwakeStopsNoSession) {
    display.agrees = false;
    make();
    start(1);
    EXPECT_TRUE(lid->active());
    EXPECT_EQ(display.reasons, std::vector<std::string>{"Lid session: display awake (dark) so computer use keeps working"});
    stop("stopped");
    EXPECT_EQ(display.releases, 0);  // nothing was held, nothing is given back
}

TEST_F(LidTest, AStartDuringASessionChangesNothing) {
    make();
    start(1);
    const auto until = lid->until();
    changes = 0;
    clock.advance(5);
    start(8);
    EXPECT_EQ(lid->until(), until);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(power.locks.size(), 1u);
}

TEST_F(LidTest, HoursBoundTheSessionAndTheFirstCheckEndsAnElapsedOne) {
    struct Case {
        double hours;
        double stored;  // the "hours" of the start event
        bool endsAtFirstCheck;
    };
    const std::vector<Case> cases{
        {1, 1, false}, {0, 0, true}, {-5, -5, true}, {std::nan(""), 0, true}, {1e300, 1e6, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hours);
        make();
        start(c.hours);
        ASSERT_TRUE(lid->active());
        EXPECT_EQ(lid->until()->ms, clock.nowMs() + std::llround(c.stored * 3'600'000));
        EXPECT_EQ(numberAt(last("session_start")->detail, "hours"), c.stored);
        main.advance(29.9);
        EXPECT_TRUE(lid->active());
        main.advance(0.1);
        EXPECT_EQ(lid->active(), !c.endsAtFirstCheck);
        if (c.endsAtFirstCheck) {
            EXPECT_EQ(lid->note(), "Lid session ended: time is up.");
            EXPECT_EQ(power.held(), 0u);
            EXPECT_FALSE(std::filesystem::exists(marker));
            EXPECT_EQ(textAt(last("session_end")->detail, "why"), "time is up");
        }
        stop("stopped");
        lid.reset();
    }
}

TEST_F(LidTest, StopReleasesTheLockAndTellsWhy) {
    struct Case {
        const char* name;
        std::function<void(LidTest&)> cause;
        std::string note;
    };
    const std::vector<Case> cases{
        {"the user", [](LidTest& t) { t.stop("stopped"); }, ""},
        {"a low battery", [](LidTest& t) {
             t.supplies.level = 19;
             t.main.advance(30);
         }, "Lid session ended: battery below 20%."},
        {"heat", [](LidTest& t) {
             t.supplies.hot = true;
             t.main.advance(30);
         }, "Lid session ended: the computer is too hot."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        supplies = FakePowerSupplies{};
        make();
        start(2);
        main.advance(30);  // a check that finds nothing to do
        ASSERT_TRUE(lid->active());
        c.cause(*this);
        EXPECT_FALSE(lid->active());
        EXPECT_EQ(lid->note(), c.note);
        EXPECT_EQ(power.held(), 0u);
        EXPECT_FALSE(std::filesystem::exists(marker));
        const auto end = last("session_end");
        ASSERT_TRUE(end);
        EXPECT_EQ(end->title, "Lid session ended");
        EXPECT_EQ(end->detail.at("lid_session"), JSON::b(true));
        changes = 0;
        stop("stopped");  // nothing runs: nothing happens
        EXPECT_EQ(changes, 0);
        lid.reset();
        clock.advance(1);
    }
}

TEST_F(LidTest, ALostLockIsTakenAgainAndTheSessionGoesOn) {
    make();
    start(2);
    power.forget();
    main.advance(30);
    EXPECT_TRUE(lid->active());
    EXPECT_EQ(lid->note(), "Another app turned sleep back on.");
    ASSERT_EQ(power.locks.size(), 2u);
    EXPECT_FALSE(power.locks[0].held());  // the old descriptor is closed, not leaked
    EXPECT_TRUE(power.locks[1].held());

    // A manager that cannot be asked proves nothing lost.
    power.others.reset();
    main.advance(30);
    EXPECT_EQ(power.locks.size(), 2u);
}

TEST_F(LidTest, TheLidDimsAndRestoresOnlyDuringASession) {
    make();
    power.lid = true;
    main.advance(2);
    auto closed = last("lid_close");
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->title, "Lid closed");
    EXPECT_FALSE(closed->detail.contains("lid_session"));
    EXPECT_TRUE(power.brightness.empty());
    power.lid = false;
    main.advance(2);

    start(2);
    power.lid = true;
    main.advance(2);
    closed = last("lid_close");
    EXPECT_EQ(closed->title, "Lid closed: lid session keeps agents running");
    EXPECT_EQ(closed->detail.at("lid_session"), JSON::b(true));
    ASSERT_EQ(power.brightness.size(), 1u);
    EXPECT_EQ(power.brightness[0], std::make_pair(std::string("intel_backlight"), 0u));

    power.lid = false;
    main.advance(2);
    EXPECT_EQ(last("lid_open")->title, "Lid opened");
    ASSERT_EQ(power.brightness.size(), 2u);
    EXPECT_EQ(power.brightness[1].second, 120u);

    // Stopping with the lid closed brings the light back too; a start with it closed dims.
    power.lid = true;
    main.advance(2);
    stop("stopped");
    ASSERT_EQ(power.brightness.size(), 4u);
    EXPECT_EQ(power.brightness[3].second, 120u);
    start(2);
    ASSERT_EQ(power.brightness.size(), 5u);
    EXPECT_EQ(power.brightness[4].second, 0u);
}

// A power manager that stops answering has not opened the lid: the display stays dark and
// nothing is stored until the lid is reported again.
TEST_F(LidTest, ALidNoLongerReportedKeepsItsLastState) {
    power.lid = true;
    make();
    start(2);
    ASSERT_EQ(power.brightness.size(), 1u);
    power.lid.reset();
    main.advance(4);
    EXPECT_EQ(power.brightness.size(), 1u);
    EXPECT_FALSE(last("lid_open"));
    EXPECT_EQ(powerEvents().size(), 1u);  // the start

    power.lid = false;
    main.advance(2);
    ASSERT_TRUE(last("lid_open"));
    ASSERT_EQ(power.brightness.size(), 2u);
    EXPECT_EQ(power.brightness[1].second, 120u);
}

TEST_F(LidTest, AnEventTheStoreRefusesStillNamesItsSession) {
    (void)store.exec("CREATE TRIGGER refused BEFORE INSERT ON events BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    make();
    power.sleeping(true);
    EXPECT_TRUE(powerEvents().empty());
    EXPECT_TRUE(log.contains("cannot store the power event \"sleep\""));
    EXPECT_EQ(textAt(store.meta("mac-power"), "title"), "Computer: sleep, lock and lid");
}

TEST_F(LidTest, TheDisplaySleepingDuringASessionSaysComputerUseStops) {
    displayPower.sleeping = true;  // asleep already at creation: no event
    make();
    start(2);
    main.advance(2);
    EXPECT_FALSE(last("display_sleep"));
    displayPower.sleeping = false;
    main.advance(2);
    displayPower.sleeping = true;
    main.advance(2);
    const auto slept = last("display_sleep");
    ASSERT_TRUE(slept);
    EXPECT_EQ(slept->title, "Display slept: computer use stops until it wakes");
    EXPECT_EQ(slept->detail.at("lid_session"), JSON::b(true));
}

TEST_F(LidTest, AnUnreadableOrDarkBrightnessGoesDarkAndIsNeverRestored) {
    for (const std::optional<std::uint32_t> level : {std::optional<std::uint32_t>(), std::optional<std::uint32_t>(0)}) {
        SCOPED_TRACE(level ? "dark" : "unreadable");
        power.brightness.clear();
        supplies.lights[0].brightness = level;
        power.lid = true;
        make();
        start(2);
        ASSERT_EQ(power.brightness.size(), 1u);
        EXPECT_EQ(power.brightness[0].second, 0u);
        EXPECT_FALSE(std::filesystem::exists(brightness));
        power.lid = false;
        main.advance(2);
        stop("stopped");
        EXPECT_EQ(power.brightness.size(), 1u);
        lid.reset();
    }
}

// The level is on disk before the backlight goes dark, so a crash (the object gone without a
// stop) loses nothing: the next run sets it back once the lid reads open, at once or at a later
// poll, and a session it starts meanwhile keeps it rather than the dark it finds.
TEST_F(LidTest, ABacklightACrashLeftDarkComesBackWhenTheLidOpens) {
    struct Case {
        const char* name;
        std::optional<bool> lidAtStart;
        bool sessionBeforeOpening;
    };
    const std::vector<Case> cases{
        {"open at start", false, false},
        {"closed at start", true, false},
        {"not reported at start", std::nullopt, false},
        {"a session in between", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        supplies = FakePowerSupplies{};
        power.brightness.clear();
        power.lid = true;
        make();
        std::optional<std::string> keptWhenDark;
        power.settingBrightness = [&](const std::string&, std::uint32_t value) {
            if (value == 0) keptWhenDark = fileText(brightness);
        };
        start(2);
        ASSERT_EQ(power.brightness.size(), 1u);
        EXPECT_EQ(keptWhenDark, R"({"backlight":"intel_backlight","brightness":120})");
        EXPECT_EQ(modeOf(brightness), 0600u);
        power.settingBrightness = nullptr;
        lid.reset();
        supplies.lights[0].brightness = 0;  // what the crash left

        power.lid = c.lidAtStart;
        make();
        if (c.lidAtStart == false) {
            EXPECT_EQ(power.brightness.back(), std::make_pair(std::string("intel_backlight"), 120u));
            EXPECT_FALSE(std::filesystem::exists(brightness));
            lid.reset();
            continue;
        }
        EXPECT_EQ(power.brightness.size(), 1u);
        main.advance(2);
        EXPECT_EQ(power.brightness.size(), 1u) << "restored under a closed lid";
        EXPECT_TRUE(std::filesystem::exists(brightness));
        if (c.sessionBeforeOpening) {
            start(2);
            ASSERT_EQ(power.brightness.size(), 2u);
            EXPECT_EQ(power.brightness[1].second, 0u);
            EXPECT_EQ(fileText(brightness), R"({"backlight":"intel_backlight","brightness":120})");
        }
        power.lid = false;
        main.advance(2);
        EXPECT_EQ(power.brightness.back(), std::make_pair(std::string("intel_backlight"), 120u));
        EXPECT_FALSE(std::filesystem::exists(brightness));
        if (c.sessionBeforeOpening) stop("stopped");
        lid.reset();
    }
}

// A restore the power manager refuses keeps the level and is tried at each poll with the lid
// open, said once; at a stop too.
TEST_F(LidTest, AFailedRestoreIsTriedAgainAtTheNextPoll) {
    make();
    start(2);
    for (const bool byStop : {false, true}) {
        SCOPED_TRACE(byStop ? "at a stop" : "at the lid's opening");
        log.clear();
        power.brightness.clear();
        power.lid = true;
        main.advance(2);
        ASSERT_EQ(power.brightness.size(), 1u);
        power.brightnessWorks = false;
        if (byStop) stop("stopped");
        power.lid = false;
        for (int poll = 0; poll < 3; ++poll) main.advance(2);
        const std::size_t tries = byStop ? 4 : 3;
        ASSERT_EQ(power.brightness.size(), 1 + tries);
        EXPECT_EQ(power.brightness.back().second, 120u);
        EXPECT_TRUE(std::filesystem::exists(brightness));
        EXPECT_EQ(log.count("cannot restore the backlight intel_backlight"), 1u);
        power.brightnessWorks = true;
        main.advance(2);
        ASSERT_EQ(power.brightness.size(), 2 + tries);
        EXPECT_EQ(power.brightness.back().second, 120u);
        EXPECT_FALSE(std::filesystem::exists(brightness));
        main.advance(2);
        EXPECT_EQ(power.brightness.size(), 2 + tries);
    }
}

TEST_F(LidTest, ABacklightLevelNotUnderstoodIsRemoved) {
    for (const char* text : {"{\"backlight\": \"intel_backlight\"", R"({"backlight": "intel_backlight", "brightness": -1})",
                             R"({"backlight": "", "brightness": 120})", R"({"brightness": 120})",
                             R"({"backlight": "intel_backlight", "brightness": 4294967296})"}) {
        SCOPED_TRACE(text);
        log.clear();
        ASSERT_TRUE(writeFileAtomically(brightness, text, 0600));
        make();
        EXPECT_FALSE(std::filesystem::exists(brightness));
        EXPECT_TRUE(log.contains("the backlight level " + brightness + " is not understood"));
        EXPECT_TRUE(power.brightness.empty());
        lid.reset();
    }
}

// Whatever the kept level says, only a backlight there is now is ever set, and never dark from
// the file: one that cannot be set back is dropped, with its file and one line, when it is
// loaded; the session then keeps the present backlight's level, which comes back when the lid
// opens and at the stop.
TEST_F(LidTest, AKeptLevelNoBacklightCanTakeNeverReachesThePowerManager) {
    const std::string huge(100 * 1024, 'b');
    struct Case {
        const char* name;
        nlohmann::json kept;
        std::string why;
    };
    const std::vector<Case> cases{
        {"a backlight of another driver", {{"backlight", "acpi_video0"}, {"brightness", 60}},
         "there is no such backlight now"},
        {"dark", {{"backlight", "intel_backlight"}, {"brightness", 0}}, "the level 0 is dark"},
        {"above the maximum", {{"backlight", "intel_backlight"}, {"brightness", 401}},
         "the level 401 is above its maximum 400"},
        {"the largest level", {{"backlight", "intel_backlight"}, {"brightness", 4294967295u}},
         "the level 4294967295 is above its maximum 400"},
        {"a path", {{"backlight", "../../../devices/x"}, {"brightness", 60}}, "there is no such backlight now"},
        {"a NUL byte", {{"backlight", std::string("intel_backlight\0x", 17)}, {"brightness", 60}},
         "there is no such backlight now"},
        {"100 KB of name", {{"backlight", huge}, {"brightness", 60}}, "there is no such backlight now"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        power.brightness.clear();
        log.clear();
        ASSERT_TRUE(writeFileAtomically(brightness, c.kept.dump(), 0600));
        power.lid = true;
        make();
        EXPECT_FALSE(std::filesystem::exists(brightness));
        EXPECT_EQ(log.count("is dropped: " + c.why), 1u);
        for (const auto& line : log.lines()) EXPECT_LT(line.size(), 400u) << "the whole name logged";

        start(2);
        EXPECT_EQ(fileText(brightness), R"({"backlight":"intel_backlight","brightness":120})");
        power.lid = false;
        main.advance(2);
        power.lid = true;
        main.advance(2);
        stop("stopped");
        const std::vector<std::pair<std::string, std::uint32_t>> set{
            {"intel_backlight", 0}, {"intel_backlight", 120}, {"intel_backlight", 0}, {"intel_backlight", 120}};
        EXPECT_EQ(power.brightness, set);
        EXPECT_FALSE(std::filesystem::exists(brightness));
        lid.reset();
    }
}

// A backlight that goes after the level was loaded (its driver unloaded while the lid is shut):
// the level is dropped before the session dims, or when the lid opens, and nothing is set for it.
TEST_F(LidTest, AKeptLevelWhoseBacklightGoesLaterIsDroppedThen) {
    const PowerSupplies::Backlight acpi{"acpi_video0", "firmware", 0, 15};
    for (const bool session : {true, false}) {
        SCOPED_TRACE(session ? "before a dim" : "at the restore");
        power.brightness.clear();
        log.clear();
        supplies.lights = {acpi, FakePowerSupplies{}.lights[0]};
        ASSERT_TRUE(writeFileAtomically(brightness, R"({"backlight":"acpi_video0","brightness":9})", 0600));
        power.lid = true;
        make();
        EXPECT_TRUE(std::filesystem::exists(brightness));
        supplies.lights.erase(supplies.lights.begin());
        if (session) {
            start(2);
            EXPECT_EQ(fileText(brightness), R"({"backlight":"intel_backlight","brightness":120})");
        }
        power.lid = false;
        main.advance(2);
        EXPECT_EQ(log.count("\"acpi_video0\" is dropped: there is no such backlight now"), 1u);
        std::vector<std::pair<std::string, std::uint32_t>> set;
        if (session) set = {{"intel_backlight", 0}, {"intel_backlight", 120}};
        EXPECT_EQ(power.brightness, set);
        EXPECT_FALSE(std::filesystem::exists(brightness));
        if (session) stop("stopped");
        lid.reset();
    }
}

// A level kept for a backlight other than the one the session dims (listed, but no longer the
// built-in display's) is set back before the dim, and the present one's level is kept instead.
TEST_F(LidTest, ALevelKeptForAnotherBacklightIsSetBackBeforeTheDim) {
    supplies.lights.push_back({"spare", "led", 0, 100});
    ASSERT_TRUE(writeFileAtomically(brightness, R"({"backlight":"spare","brightness":70})", 0600));
    power.lid = true;
    make();
    start(2);
    const std::vector<std::pair<std::string, std::uint32_t>> dimmed{{"spare", 70}, {"intel_backlight", 0}};
    EXPECT_EQ(power.brightness, dimmed);
    EXPECT_EQ(fileText(brightness), R"({"backlight":"intel_backlight","brightness":120})");
    power.lid = false;
    main.advance(2);
    EXPECT_EQ(power.brightness.back(), std::make_pair(std::string("intel_backlight"), 120u));
    stop("stopped");
}

TEST_F(LidTest, PowerTransitionsAreStoredWithTheirTitles) {
    power.screenLocked = true;  // the first reading makes no event
    make();
    power.sleeping(true);
    clock.advance(1);
    power.sleeping(false);
    clock.advance(1);
    power.screenLocked = false;
    main.advance(2);
    power.screenLocked = true;
    main.advance(2);
    // A display whose state cannot be read for a while has not changed.
    displayPower.sleeping.reset();
    main.advance(2);
    displayPower.sleeping = false;
    main.advance(2);
    displayPower.sleeping = true;
    main.advance(2);
    displayPower.sleeping = false;
    main.advance(2);

    std::vector<std::pair<std::string, std::string>> seen;
    for (const auto& event : powerEvents()) {
        EXPECT_EQ(event.agent, "system");
        EXPECT_EQ(event.type, "power");
        EXPECT_EQ(event.status, "ok");
        EXPECT_EQ(event.src.kind, "macos-power");
        EXPECT_EQ(event.src.ref, *textAt(event.detail, "op") + "@" + event.ts);
        seen.emplace_back(*textAt(event.detail, "op"), event.title.value_or(""));
    }
    const std::vector<std::pair<std::string, std::string>> expected{
        {"sleep", "Computer went to sleep: agents paused"},
        {"wake", "Computer woke up"},
        {"unlock", "Screen unlocked"},
        {"lock", "Screen locked: computer use stops"},
        {"display_sleep", "Display slept"},
        {"display_wake", "Display woke"},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_GE(changes, 4);
    const auto meta = store.meta("mac-power");
    EXPECT_EQ(textAt(meta, "title"), "Computer: sleep, lock and lid");
    EXPECT_EQ(textAt(meta, "agent"), "system");
}

TEST_F(LidTest, OneKindTwiceInAMillisecondIsOneEvent) {
    make();
    power.sleeping(true);
    power.sleeping(true);
    EXPECT_EQ(powerEvents().size(), 1u);
    clock.advanceMs(1);
    power.sleeping(true);
    EXPECT_EQ(powerEvents().size(), 2u);
}

TEST_F(LidTest, SessionEventsCarryTheirDetail) {
    make();
    start(1.5);
    const auto start = last("session_start");
    ASSERT_TRUE(start);
    EXPECT_EQ(start->title, "Lid session started");
    EXPECT_EQ(start->detail.at("hours"), JSON::n(1.5));
    EXPECT_EQ(start->detail.at("lid_session"), JSON::b(true));
    clock.advance(1);
    stop("stopped");
    EXPECT_EQ(last("session_end")->detail.at("why"), JSON::s("stopped"));
}

TEST_F(LidTest, TheMarkerIsWrittenByteForByte) {
    make(812);
    start(1);
    EXPECT_EQ(fileText(marker), R"({"pid": 812, "prior": 0})");
    EXPECT_EQ(modeOf(marker), 0600u);
    stop("stopped");

    power.lidSwitch = "ignore";
    start(1);
    EXPECT_EQ(fileText(marker), R"({"pid": 812, "prior": 1})");
}

TEST_F(LidTest, RecoveryRemovesOnlyTheMarkerOfAProcessThatIsGone) {
    const pid_t gone = [] {
        const pid_t child = ::fork();
        if (child == 0) ::_exit(0);
        ::waitpid(child, nullptr, 0);
        return child;
    }();
    struct Case {
        const char* name;
        std::optional<std::string> text;
        bool removed;
    };
    const std::vector<Case> cases{
        {"missing", std::nullopt, false},
        {"not JSON", "{\"pid\": ", false},
        {"not integers", R"({"pid": "812", "prior": 0})", false},
        {"no pid", R"({"prior": 1})", false},
        {"pid 0", R"({"pid": 0, "prior": 0})", true},
        {"pid -1", R"({"pid": -1, "prior": 1})", true},
        {"pid 2^31", R"({"pid": 2147483648, "prior": 0})", true},
        {"pid 2^64", R"({"pid": 18446744073709551615})", true},
        {"a live process", Lid::markerText(::getpid(), false), false},
        {"a dead process", Lid::markerText(gone, true), true},
        // Far larger than a marker of ours, or nested past any: not read, so left as unreadable.
        {"over the cap", Lid::markerText(gone, true) + std::string(Lid::markerBytes, ' '), false},
        {"nested", std::string(Lid::markerBytes, '['), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(marker);
        if (c.text) {
            ASSERT_TRUE(writeFileAtomically(marker, *c.text, 0600));
        }
        make(1);
        EXPECT_EQ(std::filesystem::exists(marker), c.text && !c.removed);
        if (c.text && !c.removed) {
            EXPECT_EQ(fileText(marker), c.text);
        }
        EXPECT_TRUE(power.locks.empty());  // the kernel restored sleep already: nothing to do
        lid.reset();
    }
}

TEST_F(LidTest, SetUpAsksWithInteractionAndTheCheckWithout) {
    power.authorized = false;
    make();
    EXPECT_EQ(lid->setUpState().done, false);
    std::vector<bool> answers;
    lid->installSudoers([&](bool installed) { answers.push_back(installed); });
    lid->installSudoers([&](bool installed) { answers.push_back(installed); });
    main.runAll();
    EXPECT_EQ(power.asked, (std::vector<bool>{false, true, true, false}));
    // The user has not answered: nothing is told, and the session works meanwhile.
    EXPECT_TRUE(answers.empty());
    power.authorized = true;
    start(1);
    EXPECT_TRUE(lid->active());
    power.answer(true);
    power.answer(false);
    main.runAll();
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));

    // A yes of the user counts once the system agrees.
    power.authorized = false;
    lid->installSudoers([&](bool installed) { answers.push_back(installed); });
    power.answer(true);
    main.runAll();
    EXPECT_EQ(answers, (std::vector<bool>{true, false, false}));
}

// A set-up that answers no leaves why: nothing more for a refusal, the reason when the system
// could not be asked (it answered at start-up, and no longer does).
TEST_F(LidTest, ASetUpThatAnswersNoLeavesWhy) {
    const std::pair<std::optional<bool>, KeepAwake::SetUp> cases[] = {
        {false, {false, ""}},
        {std::nullopt, {std::nullopt, "polkit does not answer"}},
    };
    for (const auto& [authorized, known] : cases) {
        power = FakePower{};
        power.authorized = false;
        make();
        main.runAll();
        power.authorized = authorized;
        std::optional<bool> installed;
        lid->installSudoers([&](bool done) { installed = done; });
        power.answer(false);
        EXPECT_EQ(lid->setUpState(), known) << "when it answers";
        main.runAll();
        EXPECT_EQ(installed, false);
        lid.reset();
    }
}

// Not set up: the tool says to set it up; no answer: the note says why; neither starts. Either
// way the note says what to do and readers hear of it (the panel's start has no answer of its own).
TEST_F(LidTest, AStartAsksWhetherTheSetUpIsDone) {
    struct Case {
        const char* name;
        std::optional<bool> authorized;
        std::string note;
        KeepAwake::SetUp setUp;
        int changes;  // a start: its stored event and the session; a refusal: the note
    };
    const std::vector<Case> cases{
        {"set up", true, "", {true, ""}, 2},
        {"not set up", false, setupNote, {false, ""}, 1},
        {"no answer", std::nullopt, "Couldn't turn sleep off: polkit does not answer.",
         {std::nullopt, "polkit does not answer"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        power = FakePower{};
        make();
        power.authorized = c.authorized;
        changes = 0;
        std::optional<KeepAwake::Started> told;
        lid->start(1, [&](const KeepAwake::Started& started) { told = started; });
        main.runAll();
        ASSERT_TRUE(told);
        EXPECT_EQ(told->setUp, c.setUp.done);
        EXPECT_EQ(told->until, lid->until());
        EXPECT_EQ(told->note, c.note);
        EXPECT_EQ(lid->active(), c.setUp.done == true);
        EXPECT_EQ(power.locks.size(), c.setUp.done == true ? 1u : 0u);
        EXPECT_EQ(lid->note(), c.note);
        EXPECT_EQ(changes, c.changes);
        EXPECT_EQ(lid->setUpState(), c.setUp);
        stop("stopped");
        lid.reset();
    }
}

// Readers get what is known now while the session's queue has not run (it may be waiting for
// the power manager); a question whether the set-up is done is asked once however many read,
// start or ask meanwhile.
TEST_F(LidTest, ReadersNeverWaitForTheSessionsQueue) {
    ManualExecutor queue{&clock};
    lid = std::make_unique<Lid>(
        LidLayers{store, power, supplies, display, displayPower, queue, main, clock, log, marker, 812});
    std::vector<KeepAwake::SetUp> heard;
    for (int call = 0; call < 3; ++call) {
        lid->start(1);
        lid->askSetUp([&](const KeepAwake::SetUp& setUp) { heard.push_back(setUp); });
        EXPECT_EQ(lid->setUpState(), (KeepAwake::SetUp{std::nullopt, "waiting for the system's answer"}));
        EXPECT_FALSE(lid->active());
    }
    EXPECT_TRUE(power.asked.empty());
    EXPECT_EQ(queue.readyCount(), 1u);  // the first steps, whose question all of them wait for

    bool stopped = false;
    lid->stop("stopped", [&] { stopped = true; });
    queue.runAll();
    EXPECT_EQ(power.asked, std::vector<bool>{false});
    EXPECT_EQ(lid->setUpState(), (KeepAwake::SetUp{true, ""}));
    EXPECT_FALSE(lid->active());
    EXPECT_EQ(power.locks.size(), 1u);  // one session started, and stopped
    EXPECT_FALSE(stopped);  // the answers go to the main loop
    EXPECT_TRUE(heard.empty());
    main.runAll();
    EXPECT_TRUE(stopped);
    EXPECT_EQ(heard, std::vector<KeepAwake::SetUp>(3, {true, ""}));

    for (int read = 0; read < 3; ++read) EXPECT_EQ(lid->setUpState().done, true);
    queue.runAll();
    EXPECT_EQ(power.asked.size(), 2u);
}

// A start that comes while the system is being asked (say, a status read asked it just before
// the user set keep awake up elsewhere) gets an answer asked after it came.
TEST_F(LidTest, AStartDuringAQuestionIsAnsweredByANewOne) {
    power.authorized = false;
    make();
    std::optional<KeepAwake::Started> told;
    power.answering = [&] {
        power.answering = nullptr;
        power.authorized = true;
        lid->start(1, [&](const KeepAwake::Started& started) { told = started; });
    };
    EXPECT_EQ(lid->setUpState().done, false);
    main.runAll();
    ASSERT_TRUE(told);
    EXPECT_EQ(told->setUp, true);
    EXPECT_TRUE(lid->active());
    EXPECT_EQ(power.asked.size(), 3u);
    stop("stopped");
}

// A stop with no session, and a start while one runs, have nothing to ask the system: they are
// answered while the session's queue is busy (say, waiting for a power manager).
TEST_F(LidTest, AStopWithNoSessionAndAStartDuringOneAreAnsweredAtOnce) {
    ManualExecutor queue{&clock};
    lid = std::make_unique<Lid>(
        LidLayers{store, power, supplies, display, displayPower, queue, main, clock, log, marker, 812});
    queue.runAll();
    bool stopped = false;
    lid->stop("stopped", [&] { stopped = true; });
    EXPECT_EQ(queue.readyCount(), 0u);
    main.runAll();
    EXPECT_TRUE(stopped);

    lid->start(1);
    queue.runAll();
    ASSERT_TRUE(lid->active());
    const auto asked = power.asked.size();
    std::optional<KeepAwake::Started> told;
    lid->start(8, [&](const KeepAwake::Started& started) { told = started; });
    EXPECT_EQ(queue.readyCount(), 0u);
    main.runAll();
    ASSERT_TRUE(told);
    EXPECT_EQ(told->setUp, true);
    EXPECT_EQ(told->until, lid->until());
    EXPECT_EQ(power.asked.size(), asked);
}

TEST_F(LidTest, AnAnswerAfterTheSessionObjectWentIsDropped) {
    make();
    bool told = false;
    lid->installSudoers([&](bool) { told = true; });
    lid.reset();
    power.answer(true);
    EXPECT_FALSE(told);
}

}  // namespace
