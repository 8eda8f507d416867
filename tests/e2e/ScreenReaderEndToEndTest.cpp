// The real companion heard through Orca, the desktop's screen reader, as a blind user meets it by
// keyboard: on a desktop of the test's own (screen-reader.sh) whose speech goes to a silent sound
// device and, line by line, to Orca's debug log, which the test reads. Orca and the companion run
// as an ordinary user, as on a desktop (a test run as root runs them as "nobody").
#include "Companion.hpp"
#include "FakeLogind.hpp"
#include "FileText.hpp"
#include "FreePort.hpp"
#include "OrcaLog.hpp"
#include "PhonePeer.hpp"
#include "PipedChild.hpp"
#include "ShellOutput.hpp"
#include "TempDir.hpp"
#include "WaitUntil.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string desktopTools = std::filesystem::path(REVEDOZOVEZ_PROBE).parent_path();

// Who listens: this user, or "nobody" for a test run as root.
struct Listener {
    std::vector<std::string> prefix;  // runs a program as the listener
    uid_t uid = ::getuid();
    gid_t gid = ::getgid();

    Listener() {
        if (::geteuid() != 0) return;
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody) return;
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
        prefix = {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
                  "--clear-groups", "--"};
    }
};

// How many of the lines hold `words`.
std::size_t count(const std::vector<std::string>& lines, const std::string& words) {
    return std::size_t(std::count_if(lines.begin(), lines.end(),
                                     [&](const std::string& line) { return line.find(words) != std::string::npos; }));
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Everything a person would hear of the settings page, each text whole.
const std::vector<std::string> settingsTexts = {
    "CONNECTION", "iPhone", "Not paired", "Stored in", "This computer", "Encryption", "End-to-end",
    "Your iPhone reads your sessions straight from this computer while both are on the same Wi\u2011Fi, encrypted "
    "with a key that exists only on this computer and your iPhone.",
    "SUMMARIES", "AI summaries", "On your iPhone",
    "COMPUTER CAPTURE", "Accessibility", "Names the buttons agents use", "Input Monitoring",
    "Tells agent clicks from yours", "Screen Recording", "One picture per agent action",
    "Records what agents do in apps, including computer use. Your own clicks and typing are never recorded. Status: ",
    "HISTORY", "Rescan the last 3 days", "Re-read 30 days", "Reads your agents' logs again, for example after an update.",
    "ABOUT", "Version", REVEDOZOVEZ_VERSION, "Privacy policy"};

class ScreenReader : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(logind.ready());
        std::filesystem::create_directories(dir.file("home/.config/RevedOzovez"));
        std::filesystem::create_directories(dir.file("tray"));
        dir.write("home/.config/RevedOzovez/defaults.json", R"({"onboarding.done": true})");
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
            ASSERT_EQ(::chown(entry.path().c_str(), listener.uid, listener.gid), 0) << entry.path();
        ASSERT_EQ(::chown(dir.path().c_str(), listener.uid, listener.gid), 0);
        ::chmod(dir.path().c_str(), 0755);

        std::vector<std::string> argv = listener.prefix;
        for (const std::string& word : {std::string("/usr/bin/env"), std::string("-i"),
                                        std::string("PATH=/usr/local/bin:/usr/bin:/bin"), "HOME=" + dir.file("home"),
                                        std::string("LANG=C.UTF-8"), std::string("dbus-run-session"), std::string("--"),
                                        desktopTools + "/screen-reader.sh", dir.path()})
            argv.push_back(word);
        session = std::make_unique<PipedChild>(argv, true);
        ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(dir.file("environment")); }, loadedWait))
            << "the desktop did not start: " << fileText(dir.file("xvfb.log")).value_or("") << "\n"
            << fileText(dir.file("orca.out")).value_or("");
        std::ifstream lines(dir.file("environment"));
        for (std::string line; std::getline(lines, line);)
            if (const auto equals = line.find('='); equals != std::string::npos)
                environment[line.substr(0, equals)] = line.substr(equals + 1);
        ASSERT_TRUE(orca.await(0, "Screen reader on")) << "Orca did not start:\n"
                                                        << fileText(dir.file("orca.out")).value_or("");
        // The companion asks the registry once, as it joins, what anyone listens to.
        ASSERT_TRUE(waitUntil([&] {
            const std::string listed = run("/usr/bin/python3 " + quoted(desktopTools + "/registered.py"));
            return listed.find("Window:Activate:") != std::string::npos &&
                   listed.find("Object:StateChanged:Focused") != std::string::npos;
        }, loadedWait)) << "the registry never listed what Orca listens to";
    }

    // The companion as the listener, with the desktop's variables: started by the user, or as the
    // service (which opens nothing by itself); with the stand-in logind and polkit as its system
    // bus, or with none, where keep awake cannot be set up.
    void start(bool asTheService, bool withSystemBus = false) {
        ASSERT_TRUE(companion.launch(arguments(), variables(asTheService, withSystemBus), "/dev/null",
                                     dir.file("companion.err")));
    }
    std::vector<std::string> variables(bool asTheService, bool withSystemBus) const {
        std::vector<std::string> variables{"HOME=" + dir.file("home"), "PATH=/usr/local/bin:/usr/bin:/bin",
                                           "LANG=C.UTF-8", "QT_QPA_PLATFORM=xcb", "XDG_SESSION_TYPE=x11",
                                           "QUOBEL_PORT=" + std::to_string(port),
                                           "DBUS_SYSTEM_BUS_ADDRESS=" + (withSystemBus ? logind.address() :
                                                                         "unix:path=" + dir.file("no-system-bus"))};
        for (const auto& [key, value] : environment) variables.push_back(key + "=" + value);
        if (asTheService) variables.push_back("REVEDOZOVEZ_SERVICE=1");
        return variables;
    }
    std::vector<std::string> arguments() const {
        std::vector<std::string> words(listener.prefix.begin() + (listener.prefix.empty() ? 0 : 1), listener.prefix.end());
        if (!listener.prefix.empty()) words.push_back(REVEDOZOVEZ_EXE);
        return words;
    }
    // Runs a command line on the desktop as the listener.
    std::string run(const std::string& command) const {
        std::string line;
        for (const std::string& word : listener.prefix) line += quoted(word) + " ";
        line += "/usr/bin/env";
        for (const auto& [key, value] : environment) line += " " + key + "=" + quoted(value);
        return shellOutput(line + " " + command + " 2>/dev/null");
    }
    void key(const std::string& name) const { run("xdotool key --clearmodifiers " + quoted(name)); }
    // The desktop's accessibility switch, which is what capture's Accessibility permission is on
    // this desktop; the screen reader's own switch stays on.
    void switchAccessibilityOff() const {
        run("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
            "org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:false");
    }

    // Whether the companion's window shows an element of that role and name, enabled, as a screen
    // reader finds it over AT-SPI.
    bool shows(const std::string& role, const std::string& name) const {
        std::istringstream tree(
            run("/usr/bin/python3 " + quoted(desktopTools + "/walk.py") + " " + std::to_string(companion.pid())));
        for (std::string line; std::getline(tree, line);)
            if (line.find("\t" + role + "\t" + name + "\t") != std::string::npos && line.find("enabled") != std::string::npos)
                return true;
        return false;
    }
    // Presses a key that moves the keyboard and waits until Orca took where it went, as it skips
    // a focus that the next press overtook: there, as "[role | name]"; empty when it did not.
    std::string move(const std::string& key) {
        const std::size_t from = orca.mark();
        this->key(key);
        return orca.awaitFocus(from).value_or("");
    }
    // Tab until the keyboard is on the element of that role and name.
    bool tabTo(const std::string& name, const std::string& key = "Tab", const std::string& role = "push button") {
        for (int presses = 0; presses < 16; ++presses) {
            const std::string went = move(key);
            if (went.empty()) return false;
            if (went == "[" + role + " | " + name + "]") return true;
        }
        return false;
    }
    // Once Orca said all that came of a key pressed on the keep-awake row: the keyboard leaves
    // the row's control and comes back.
    bool backOnTheRow(const std::string& role = "check box") {
        return !move("Tab").empty() && tabTo("Keep awake", "shift+Tab", role);
    }
    // From the keep-awake switch, the first Tab into the hour picker says the chosen hour and
    // that it is selected, and no other hour; the keyboard goes back to the switch.
    void expectTheChosenHourSaid(const std::string& hour, const std::string& when) {
        SCOPED_TRACE(when);
        const std::size_t from = orca.mark();
        key("Tab");
        ASSERT_TRUE(orca.await(from, "radio button")) << orca.transcript(from);
        // Orca says by then whatever the keyboard met on its way into the picker.
        ASSERT_TRUE(tabTo("Keep awake", "shift+Tab", "check box")) << orca.transcript(from);
        const std::vector<std::string> said = orca.said(from);
        for (const std::string each : {"1 h", "3 h", "8 h"})
            EXPECT_EQ(count(said, each + "."), each == hour ? 1u : 0u) << each << "\n" << orca.transcript(from);
        EXPECT_EQ(count(said, "selected radio button"), 1u) << orca.transcript(from);
        EXPECT_EQ(count(said, "not selected"), 0u) << orca.transcript(from);
    }
    // Flat review of what the window shows, top to bottom: up from the keyboard's line to the
    // first, then down to the last, with what Orca says on the way down. A move past an end says
    // nothing. Qt hands a key to the window as well when the screen reader is slow to say that it
    // took it, as for the first review key, which makes the review: that one is Home, which does
    // nothing in the window, where Up (say this line) takes the keyboard to the previous button.
    std::vector<std::string> review() {
        const auto saidFor = [&](const std::string& name) {
            const std::size_t from = orca.mark();
            key(name);
            const auto end = orca.handled(from, name);
            EXPECT_TRUE(end) << "Orca did not handle " << name;
            return end ? orca.said(from, *end + 1) : std::vector<std::string>{};
        };
        int moves = 0;
        while (++moves < 80 && !saidFor("KP_Home").empty()) continue;
        std::vector<std::string> lines;
        for (moves = 0; moves < 80; ++moves) {
            const auto said = saidFor("KP_Page_Up");
            if (said.empty()) break;
            lines.insert(lines.end(), said.begin(), said.end());
        }
        return lines;
    }
    // The settings page reviewed whole: as it opens, and with the keyboard on its last row, which
    // scrolls it to its end.
    std::string reviewSettings() {
        std::vector<std::string> lines = review();
        EXPECT_TRUE(tabTo("Privacy policy")) << orca.transcript(0);
        const std::vector<std::string> end = review();
        lines.insert(lines.end(), end.begin(), end.end());
        std::string all;  // a wrapped note may be said line by line
        for (const std::string& line : lines) all += line + " ";
        return all;
    }
    void expectEveryText(const std::string& heard, const std::string& where) {
        std::string missed;
        for (const std::string& text : settingsTexts)
            if (heard.find(text) == std::string::npos) missed += "  \"" + text + "\"\n";
        EXPECT_EQ(missed, "") << where << ": flat review never reached these; it read:\n" << heard;
    }

    Listener listener;
    TempDir dir;
    std::unique_ptr<PipedChild> session;  // ends the desktop when it goes, after the companion
    std::map<std::string, std::string> environment;
    FakeLogind logind;  // the system bus with a stand-in logind and polkit, for keep awake
    OrcaLog orca{dir.file("orca.log")};
    std::uint16_t port = freePort();
    Companion companion{listener.prefix.empty() ? REVEDOZOVEZ_EXE : listener.prefix.front()};
};

// The panel window, on a desktop that shows no tray: a failed keep-awake set-up is said; the
// settings page is read whole by flat review the first time it opens; a rescan says "Reading…" and
// its end once each while the keyboard stays on its row.
TEST_F(ScreenReader, ThePanelWindowIsHeardWholeAndItsChangesAreSaid) {
    start(false);
    ASSERT_TRUE(orca.await(0, "Vazezi Ruvuru")) << "the panel window did not open";
    // The set-up row takes the keyboard once the system has answered whether keep awake is set up.
    ASSERT_TRUE(waitUntil([&] { return shows("push button", "Keep awake"); }, loadedWait));

    // Keep awake, with no system bus to set it up with.
    ASSERT_TRUE(tabTo("Keep awake")) << orca.transcript(0);
    std::size_t from = orca.mark();
    key("space");
    const auto failed = orca.await(from, "Keep awake isn't set up: ");
    ASSERT_TRUE(failed) << orca.transcript(from);

    ASSERT_TRUE(tabTo("Settings")) << orca.transcript(from);
    std::size_t settled = orca.mark();
    EXPECT_EQ(count(orca.said(from, settled), "Keep awake isn't set up: "), 1u) << orca.transcript(from);
    // Its braille line holds the text too.
    EXPECT_EQ(count(orca.brailled(from, settled), "Keep awake isn't set up: "), 1u) << orca.transcript(from);

    from = orca.mark();
    key("Return");
    ASSERT_TRUE(orca.await(from, "Settings heading")) << orca.transcript(from);
    expectEveryText(reviewSettings(), "the panel window");

    // A rescan, from its row.
    ASSERT_TRUE(tabTo("Rescan the last 3 days", "shift+Tab")) << orca.transcript(from);
    from = orca.mark();
    key("space");
    const auto reading = orca.await(from, "Reading\u2026");
    ASSERT_TRUE(reading) << orca.transcript(from);
    const auto ended = orca.await(*reading + 1, "Rescan the last 3 days");
    ASSERT_TRUE(ended) << orca.transcript(from);
    ASSERT_TRUE(tabTo("Re-read 30 days")) << orca.transcript(from);
    settled = orca.mark();
    EXPECT_EQ(count(orca.said(from, settled), "Reading\u2026"), 1u) << orca.transcript(from);
    EXPECT_EQ(count(orca.said(from, settled), "Rescan the last 3 days"), 1u) << orca.transcript(from);
    const auto moves = orca.focused(from, *ended + 1);
    EXPECT_TRUE(moves.empty()) << "the keyboard moved while the rescan ran: " << moves.front();
}

// The panel window's settings page, with the desktop's accessibility switched off, which is
// Accessibility not allowed to capture (Orca's own switch keeps the screen reader's bus on): its
// heading says its name to Where Am I; once the page scrolled down to "Privacy policy" and the
// keyboard came back up to "Back", flat review reads it from its first group again; "Allow…" gives
// way to its mark, and Tab from the mark goes on to the next row, as from the button it replaced;
// the permission taken away again from outside is said, once.
TEST_F(ScreenReader, TheSettingsPageIsReadFromItsTopAgainAndAPermissionComingAndGoingIsSaid) {
    switchAccessibilityOff();
    start(false);
    ASSERT_TRUE(orca.await(0, "Vazezi Ruvuru")) << "the panel window did not open";
    ASSERT_TRUE(tabTo("Settings")) << orca.transcript(0);
    std::size_t from = orca.mark();
    key("Return");
    ASSERT_TRUE(orca.await(from, "Settings heading")) << orca.transcript(from);

    // Where Am I on the heading names it. Orca takes the keypad's Enter for Return.
    from = orca.mark();
    key("KP_Enter");
    const auto answered = orca.handled(from, "Return");
    ASSERT_TRUE(answered) << "Orca did not handle KP_Enter";
    EXPECT_EQ(count(orca.said(from, *answered + 1), "Settings"), 1u) << orca.transcript(from);

    ASSERT_TRUE(tabTo("Privacy policy")) << orca.transcript(from);
    ASSERT_TRUE(tabTo("Back", "shift+Tab")) << orca.transcript(from);
    std::string heard;
    for (const std::string& line : review()) heard += line + " ";
    for (const std::string text : {"CONNECTION", "Not paired", "Encryption", "End-to-end"})
        EXPECT_NE(heard.find(text), std::string::npos) << "flat review from Back missed \"" << text << "\"; it read:\n"
                                                       << heard;

    ASSERT_TRUE(tabTo("Allow\u2026")) << orca.transcript(from);
    from = orca.mark();
    key("space");
    ASSERT_TRUE(orca.await(from, "Accessibility: allowed")) << orca.transcript(from);
    EXPECT_EQ(orca.awaitFocus(from).value_or(""), "[image | Accessibility: allowed]") << orca.transcript(from);
    EXPECT_EQ(move("Tab"), "[push button | Rescan the last 3 days]") << orca.transcript(from);
    EXPECT_EQ(move("shift+Tab"), "[push button | Back]") << orca.transcript(from);

    from = orca.mark();
    switchAccessibilityOff();
    ASSERT_TRUE(orca.await(from, "Accessibility: not allowed")) << orca.transcript(from);
    ASSERT_TRUE(tabTo("Rescan the last 3 days")) << orca.transcript(from);
    EXPECT_EQ(count(orca.said(from), "Accessibility: not allowed"), 1u) << orca.transcript(from);
}

// The tray's panel, a popup opened from the mark, with keep awake set up (the stand-in polkit says
// yes): the first Tab into the hour picker says the chosen hour; its settings page is read whole
// by flat review the first time it opens.
TEST_F(ScreenReader, TheTraysPanelIsHeardWhole) {
    std::vector<std::string> argv = listener.prefix;
    for (const std::string& word : {std::string("/usr/bin/env"), "DBUS_SESSION_BUS_ADDRESS=" +
                                    environment["DBUS_SESSION_BUS_ADDRESS"], std::string(REVEDOZOVEZ_SNI_WATCHER),
                                    dir.file("tray")})
        argv.push_back(word);
    PipedChild watcher(argv, true);
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(dir.file("tray/ready")); }, loadedWait));
    start(true, true);
    const auto items = [&] { return fileText(dir.file("tray/items")).value_or(""); };
    ASSERT_TRUE(waitUntil([&] { return items().find('\n') != std::string::npos; }, loadedWait)) << "no tray item";
    run("dbus-send --session --print-reply --dest=" + items().substr(0, items().find('\n')) +
        " /StatusNotifierItem org.kde.StatusNotifierItem.Activate int32:300 int32:12");
    ASSERT_TRUE(orca.await(0, "Vazezi Ruvuru")) << "the tray's panel did not open";
    ASSERT_TRUE(waitUntil([&] { return shows("check box", "Keep awake"); }, loadedWait));
    ASSERT_TRUE(tabTo("Keep awake", "Tab", "check box")) << orca.transcript(0);
    ASSERT_NO_FATAL_FAILURE(expectTheChosenHourSaid("3 h", "in the tray's panel"));
    ASSERT_TRUE(tabTo("Settings")) << orca.transcript(0);
    const std::size_t from = orca.mark();
    key("Return");
    ASSERT_TRUE(orca.await(from, "Settings heading")) << orca.transcript(from);
    expectEveryText(reviewSettings(), "the tray's panel");
    companion.kill(SIGKILL);
}

// Keep awake set up (the stand-in polkit says yes), in the panel window: the first Tab into the
// hour picker says the chosen hour, selected, as the panel opened and once keep awake is switched
// off again; switching it on says the session's end, and a start the system refuses says why.
TEST_F(ScreenReader, TheKeepAwakeRowSaysTheChosenHourAndWhatTheSwitchDid) {
    start(false, true);
    ASSERT_TRUE(orca.await(0, "Vazezi Ruvuru")) << "the panel window did not open";
    ASSERT_TRUE(waitUntil([&] { return shows("check box", "Keep awake"); }, loadedWait));
    ASSERT_TRUE(tabTo("Keep awake", "Tab", "check box")) << orca.transcript(0);
    ASSERT_NO_FATAL_FAILURE(expectTheChosenHourSaid("3 h", "as the panel opened"));

    // 8 h, chosen by arrow from the chosen hour.
    ASSERT_TRUE(tabTo("3 h", "Tab", "radio button")) << orca.transcript(0);
    ASSERT_TRUE(tabTo("8 h", "Right", "radio button")) << orca.transcript(0);
    ASSERT_TRUE(tabTo("Keep awake", "shift+Tab", "check box")) << orca.transcript(0);

    std::size_t from = orca.mark();
    key("space");
    EXPECT_TRUE(orca.await(from, "On until ")) << "switching keep awake on did not say its end:\n"
                                               << orca.transcript(from);
    ASSERT_TRUE(backOnTheRow()) << orca.transcript(from);
    // Once as the session starts, and once more as the keyboard comes back to the running switch,
    // which it describes.
    EXPECT_EQ(count(orca.said(from), "On until "), 2u) << orca.transcript(from);

    from = orca.mark();
    key("space");
    ASSERT_TRUE(orca.await(from, "not checked")) << orca.transcript(from);
    ASSERT_NO_FATAL_FAILURE(expectTheChosenHourSaid("8 h", "once keep awake was switched off"));

    // The system refuses the next start.
    logind.ask({{"set", {{"polkit", {{"org.freedesktop.login1.inhibit-block-sleep", {false, false}}}}}}});
    from = orca.mark();
    key("space");
    const std::string refusal = "Couldn't turn sleep off: set up keep awake first.";
    EXPECT_TRUE(orca.await(from, refusal)) << "the refused start did not say why:\n" << orca.transcript(from);
    ASSERT_TRUE(backOnTheRow()) << orca.transcript(from);
    EXPECT_EQ(count(orca.said(from), refusal), 1u) << orca.transcript(from);
}

// Keep awake not set up yet (the stand-in polkit would ask the user first), in the panel window: a
// "Set up" the user refuses says why, once, and shows it on the braille line; one the user allows
// says that keep awake is ready, once, with the keyboard on the switch that takes the row's place.
TEST_F(ScreenReader, KeepAwakesSetUpSaysWhyItFailedAndThatItIsReady) {
    logind.ask({{"set", {{"polkit", {{"org.freedesktop.login1.inhibit-block-sleep", {false, true}}}}}}});
    start(false, true);
    ASSERT_TRUE(orca.await(0, "Vazezi Ruvuru")) << "the panel window did not open";
    ASSERT_TRUE(waitUntil([&] { return shows("push button", "Keep awake"); }, loadedWait));
    ASSERT_TRUE(tabTo("Keep awake")) << orca.transcript(0);

    std::size_t from = orca.mark();
    key("space");
    const std::string refused = "Keep awake isn't set up: the request was cancelled or refused";
    EXPECT_TRUE(orca.await(from, refused)) << orca.transcript(from);
    ASSERT_TRUE(backOnTheRow("push button")) << orca.transcript(from);
    EXPECT_EQ(count(orca.said(from), refused), 1u) << orca.transcript(from);
    EXPECT_EQ(count(orca.brailled(from), refused), 1u) << orca.transcript(from);

    logind.ask({{"set", {{"polkit", nlohmann::json::object()}}}});
    from = orca.mark();
    key("space");
    EXPECT_TRUE(orca.await(from, "Keep awake is ready")) << orca.transcript(from);
    EXPECT_EQ(orca.awaitFocus(from).value_or(""), "[check box | Keep awake]") << orca.transcript(from);
    ASSERT_TRUE(backOnTheRow()) << orca.transcript(from);
    EXPECT_EQ(count(orca.said(from), "Keep awake is ready"), 1u) << orca.transcript(from);
}

// Pairing and unpairing from the panel window, keep awake set up: after a stand-in phone joins,
// the keyboard is not on "Pair a different iPhone", where one more key would undo the pairing;
// "Unpair iPhone" says that no iPhone is paired and the keyboard stays on "Pair an iPhone", which
// takes its place.
TEST_F(ScreenReader, PairingAndUnpairingAreSaidAndLeaveTheKeyboardWhereNoKeyUndoesThem) {
    start(false, true);
    ASSERT_TRUE(orca.await(0, "Vazezi Ruvuru")) << "the panel window did not open";
    ASSERT_TRUE(tabTo("Pair an iPhone")) << orca.transcript(0);
    std::size_t from = orca.mark();
    key("Return");
    ASSERT_TRUE(orca.await(from, "scan this")) << "no pairing code was shown:\n" << orca.transcript(from);

    // The phone scans the code the user copied.
    ASSERT_TRUE(tabTo("Copy code")) << orca.transcript(from);
    key("space");
    std::string payload;
    ASSERT_TRUE(waitUntil([&] {
        payload = run("/usr/bin/python3 " + quoted(desktopTools + "/clipboard.py"));
        return payload.starts_with("{");
    }, loadedWait)) << "the code is not on the clipboard";
    from = orca.mark();
    PhonePeer phone;
    ASSERT_FALSE(phone.pair(payload).contains("error"));
    ASSERT_TRUE(orca.await(from, "Your iPhone is connected")) << orca.transcript(from);
    // "Copy code" went with the code: where the keyboard went, and where it was until the next key.
    EXPECT_NE(orca.awaitFocus(from).value_or(""), "[push button | Pair a different iPhone]") << orca.transcript(from);
    std::size_t settled = orca.mark();
    ASSERT_TRUE(tabTo("Done")) << orca.transcript(from);
    for (const std::string& element : orca.focused(from, settled))
        EXPECT_NE(element, "[push button | Pair a different iPhone]") << orca.transcript(from);

    // Done, and the panel window again, as a second start shows it.
    from = orca.mark();
    key("space");
    ASSERT_TRUE(orca.heard(from, "window:deactivate")) << "the first-run window stayed";
    Companion again{listener.prefix.empty() ? REVEDOZOVEZ_EXE : listener.prefix.front()};
    ASSERT_TRUE(again.launch(arguments(), variables(false, true), "/dev/null", dir.file("again.err")));
    ASSERT_TRUE(orca.await(from, "Vazezi Ruvuru frame")) << orca.transcript(from);
    ASSERT_TRUE(tabTo("Unpair iPhone")) << orca.transcript(from);
    from = orca.mark();
    key("space");
    EXPECT_TRUE(orca.await(from, "No iPhone paired")) << "unpairing was not said:\n" << orca.transcript(from);
    EXPECT_EQ(orca.awaitFocus(from).value_or(""), "[push button | Pair an iPhone]") << orca.transcript(from);
    settled = orca.mark();
    ASSERT_TRUE(tabTo("Settings")) << orca.transcript(from);
    for (const std::string& element : orca.focused(from, settled))
        EXPECT_EQ(element, "[push button | Pair an iPhone]") << orca.transcript(from);
    EXPECT_EQ(count(orca.said(from), "No iPhone paired"), 1u) << orca.transcript(from);
}

}  // namespace
