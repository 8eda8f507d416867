// The real companion's windows as a keyboard and a screen reader meet them, on a desktop of the
// test's own whose screen reader switch is on: every control is a named button over AT-SPI, each
// window opens as a named window with the keyboard on its page's heading, as does each page, and
// XTEST keys alone (no pointer) go through the first-run window and the panel.
#include "Companion.hpp"
#include "DesktopSession.hpp"
#include "FakeLogind.hpp"
#include "FileText.hpp"
#include "FreePort.hpp"
#include "MappedWindows.hpp"
#include "PipedChild.hpp"
#include "ShellOutput.hpp"
#include "TempDir.hpp"
#include "WaitUntil.hpp"
#include "core/control/Control.hpp"
#include "platform/files/AtomicFile.hpp"
#include "platform/files/Paths.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

namespace {

// One element of the application's tree, as walk.py prints it.
struct Element {
    int depth = 0;
    std::string role, name, description;
    std::set<std::string> states;

    bool is(const std::string& state) const { return states.contains(state); }
};

// What a screen reader hears: a window's activation, or an element taking the keyboard.
struct Heard {
    std::string type;
    pid_t pid = 0;
    std::string role, name;

    bool window() const { return type.starts_with("window:"); }
    std::string said() const { return type + " from " + role + " '" + name + "'"; }
};

// Listens on the test's desktop as a screen reader does (listen.py), from before the companion
// starts.
class Listener {
public:
    Listener(const std::map<std::string, std::string>& environment)
        : child_(arguments(environment), true), ready_(child_.line(loadedWait) == "ready") {}

    bool ready() const { return ready_; }
    // Where what comes next begins, once what `pid` said of the keyboard being on `focused` (if
    // given) has come: it may come after the tree shows it.
    std::size_t mark(pid_t pid, const std::string& focused = "") {
        waitUntil([&] {
            drain();
            for (auto each = heard_.rbegin(); each != heard_.rend(); ++each)
                if (each->pid == pid && !each->window()) return each->name == focused;
            return focused.empty();
        }, focused.empty() ? std::chrono::milliseconds(0) : loadedWait);
        return heard_.size();
    }
    // What `pid` said after `mark`, once it gave some element the keyboard (and, with `window`,
    // once a window of it was activated too), or the bound passed: its first window activation
    // and the first element that took the keyboard. An element gone before it could be asked its
    // name (a part of a page built again at once) says nothing to a screen reader either.
    std::pair<std::optional<Heard>, std::optional<Heard>> after(std::size_t mark, pid_t pid, bool window) {
        std::optional<Heard> activated, focused;
        waitUntil([&] {
            drain();
            for (std::size_t i = mark; i < heard_.size(); ++i) {
                const Heard& each = heard_[i];
                if (each.pid != pid) continue;
                if (each.window() && !activated) activated = each;
                if (!each.window() && !focused && !each.name.empty()) focused = each;
            }
            return focused && (activated || !window);
        }, loadedWait);
        return {activated, focused};
    }
    std::string all(std::size_t mark) const {
        std::string text;
        for (std::size_t i = mark; i < heard_.size(); ++i) text += heard_[i].said() + "\n";
        return text;
    }

private:
    static std::vector<std::string> arguments(const std::map<std::string, std::string>& environment) {
        std::vector<std::string> argv{"/usr/bin/env"};
        for (const auto& [key, value] : environment) argv.push_back(key + "=" + value);
        argv.push_back("/usr/bin/python3");
        argv.push_back(std::filesystem::path(REVEDOZOVEZ_PROBE).parent_path() / "listen.py");
        return argv;
    }
    void drain() {
        while (auto line = child_.line(std::chrono::milliseconds(20))) {
            std::vector<std::string> fields;
            std::istringstream cells(*line);
            for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
            if (fields.size() < 3) continue;
            heard_.push_back({fields[0], pid_t(std::atoi(fields[1].c_str())), fields[2], fields.size() > 3 ? fields[3] : ""});
        }
    }

    PipedChild child_;
    bool ready_;
    std::vector<Heard> heard_;
};

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

class PanelKeyboard : public ::testing::Test {
protected:
    void SetUp() override {
        if (session.missing()) GTEST_SKIP() << "the keyboard's end-to-end tests need " << *session.missing();
        std::filesystem::create_directories(home.file("run"));
        std::filesystem::permissions(home.file("run"), std::filesystem::perms::owner_all);
    }
    // The watcher does not end when its input closes.
    void TearDown() override {
        if (watcher) ::kill(watcher->pid(), SIGTERM);
    }
    // Listens from now on, before the companion starts.
    void listen() {
        listener = std::make_unique<Listener>(session.environment(home.path()));
        ASSERT_TRUE(listener->ready()) << "listen.py did not start";
    }
    // What was heard after `mark` says that a window named "Vazezi Ruvuru" opened (`window`) and
    // put the keyboard on the heading `heading`.
    void expectHeard(std::size_t mark, bool window, const std::string& heading) {
        const auto [activated, focused] = listener->after(mark, companion.pid(), window);
        if (window) {
            ASSERT_TRUE(activated) << "no window said it opened:\n" << listener->all(mark) << "in the tree:\n"
                                   << listing(tree());
            EXPECT_TRUE(std::set<std::string>({"frame", "window", "dialog"}).contains(activated->role)) << activated->said();
            EXPECT_EQ(activated->name, "Vazezi Ruvuru") << activated->said();
        }
        ASSERT_TRUE(focused) << "nothing took the keyboard:\n" << listener->all(mark) << "in the tree:\n"
                             << listing(tree());
        EXPECT_EQ(focused->role, "heading") << focused->said() << "\n" << listener->all(mark);
        EXPECT_EQ(focused->name, heading) << focused->said();
    }
    // As a screen reader does when it starts: the toolkits then join the accessibility bus, and
    // the desktop's accessibility is on.
    void startScreenReader() const {
        shell("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
              "org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:ScreenReaderEnabled "
              "variant:boolean:true");
    }

    // `firstRun`: the first-run window opens. Without `screenReader`, Qt joins the accessibility
    // bus by its own switch, so that the desktop's accessibility stays off for "Allow" to turn on.
    void start(bool firstRun, bool screenReader, const std::vector<std::string>& extra = {}) {
        if (screenReader) startScreenReader();
        if (!firstRun) {
            std::filesystem::create_directories(home.file(".config/RevedOzovez"));
            ASSERT_TRUE(writeFileAtomically(paths().defaultsFile(), R"({"onboarding.done": true})", 0600));
        }
        std::vector<std::string> environment{"QUOBEL_PORT=" + std::to_string(port), "XDG_RUNTIME_DIR=" + home.file("run"),
                                             "QT_QPA_PLATFORM=xcb"};
        if (!screenReader) environment.push_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
        environment.insert(environment.end(), extra.begin(), extra.end());
        for (const auto& [key, value] : session.environment(home.path())) environment.push_back(key + "=" + value);
        ASSERT_TRUE(companion.start(environment));
    }

    std::string shell(const std::string& command) const {
        std::string prefix;
        for (const auto& [key, value] : session.environment(home.path())) prefix += key + "=" + quoted(value) + " ";
        return shellOutput(prefix + command + " 2>/dev/null");
    }
    // The companion's tree as AT-SPI shows it.
    std::vector<Element> tree() const {
        std::vector<Element> elements;
        std::istringstream lines(
            shell("/usr/bin/python3 " + quoted(walker()) + " " + std::to_string(companion.pid())));
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> fields;
            std::istringstream cells(line);
            for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
            if (fields.size() < 4) continue;
            Element element{std::stoi(fields[0]), fields[1], fields[2], fields[3], {}};
            std::istringstream states(fields.size() > 4 ? fields[4] : "");
            for (std::string state; std::getline(states, state, ',');) element.states.insert(state);
            elements.push_back(std::move(element));
        }
        return elements;
    }
    static std::string walker() { return std::filesystem::path(REVEDOZOVEZ_PROBE).parent_path() / "walk.py"; }
    static std::string listing(const std::vector<Element>& elements) {
        std::string text;
        for (const Element& e : elements)
            text += std::string(std::size_t(e.depth) * 2, ' ') + e.role + " '" + e.name + "' (" + e.description + ")" +
                    (e.is("focused") ? " focused" : "") + (e.is("showing") ? "" : " hidden") + "\n";
        return text;
    }
    // The showing element of that role and name.
    static const Element* find(const std::vector<Element>& elements, const std::string& role, const std::string& name) {
        for (const Element& e : elements)
            if (e.role == role && e.name == name && e.is("showing")) return &e;
        return nullptr;
    }
    bool showing(const std::string& role, const std::string& name) const {
        return waitUntil([&] { return find(tree(), role, name) != nullptr; }, loadedWait);
    }
    std::string focused() const {
        for (const Element& e : tree())
            if (e.is("focused")) return e.name;
        return "";
    }
    void key(const std::string& name) const { (void)session.run({"xdotool", "key", name}, home.path()); }
    // Tab until the keyboard is on `name`; each press waits for the focus to move.
    bool tabTo(const std::string& name) const {
        std::string now = focused();
        for (int presses = 0; presses < 20 && now != name; ++presses) {
            key("Tab");
            const std::string before = now;
            waitUntil([&] { return (now = focused()) != before; });
        }
        return now == name;
    }
    bool focusedOn(const std::string& name) const {
        return waitUntil([&] { return focused() == name; }, loadedWait);
    }
    Paths paths() const { return Paths::fromEnvironment({{"HOME", home.path()}}); }
    // A tray host on the desktop, from now until the test ends.
    void startWatcher() {
        std::filesystem::create_directories(home.file("tray"));
        watcher = std::make_unique<PipedChild>(std::vector<std::string>{
            "/usr/bin/env", "DBUS_SESSION_BUS_ADDRESS=" + session.bus(), REVEDOZOVEZ_SNI_WATCHER, home.file("tray")});
        ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(home.file("tray/ready")); }, loadedWait))
            << "the fake watcher did not start";
    }
    // Activates the companion's tray item as a host does on a click at (300, 12): its panel opens
    // below that point.
    void openTraysPanel() const {
        const auto items = [&] { return fileText(home.file("tray/items")).value_or(""); };
        ASSERT_TRUE(waitUntil([&] { return items().find('\n') != std::string::npos; }, loadedWait))
            << "no tray item registered";
        shell("dbus-send --session --print-reply --dest=" + items().substr(0, items().find('\n')) +
              " /StatusNotifierItem org.kde.StatusNotifierItem.Activate int32:300 int32:12");
        ASSERT_TRUE(waitUntil([&] { return mappedPlaces(session.display(), "360x660") == std::vector<std::string>{"+120+16"}; },
                              loadedWait))
            << "the panel did not open beside the point the tray named";
    }
    std::string permissions() const {
        const auto answer = Control::ask(Control::mcpPath(paths()), "status", nlohmann::json::object()).answer;
        if (!answer) return "";
        const auto begin = answer->text.find("Permissions: ");
        return begin == std::string::npos ? "" : answer->text.substr(begin, answer->text.find('\n', begin) - begin);
    }

    DesktopSession session;
    TempDir home;
    std::uint16_t port = freePort();
    std::unique_ptr<Listener> listener;
    std::unique_ptr<PipedChild> watcher;
    Companion companion;
};

// Each step says where the user is: the window opens as a named window on the welcome's heading,
// and each step moves the keyboard to its own heading, from which Tab goes on and on which Return
// still presses the default button.
TEST_F(PanelKeyboard, TheFirstRunWindowGoesToItsEndByKeyboardAlone) {
    listen();
    start(true, false);
    // The window's activation at start may come before Qt's bridge has asked who listens (seen
    // once), so its name is read from the tree; the panel's windows are heard opening below.
    expectHeard(0, false, "Vazezi Ruvuru");
    ASSERT_TRUE(showing("push button", "Get started")) << listing(tree());
    EXPECT_TRUE(find(tree(), "frame", "Vazezi Ruvuru")) << listing(tree());
    ASSERT_TRUE(tabTo("Get started")) << listing(tree());
    std::size_t mark = listener->mark(companion.pid(), "Get started");
    key("space");
    expectHeard(mark, false, "Permissions");

    // Permissions: Accessibility is the one to allow here (X11 allows the other two), whose marks
    // say so.
    ASSERT_TRUE(showing("push button", "Allow")) << listing(tree());
    for (const char* allowed : {"Screen Recording: allowed", "Input Monitoring: allowed"})
        EXPECT_TRUE(find(tree(), "image", allowed)) << allowed << "\n" << listing(tree());
    const auto page = tree();
    EXPECT_EQ(find(page, "push button", "Allow")->description, "Accessibility");
    EXPECT_TRUE(find(page, "push button", "Skip for now")) << listing(page);
    EXPECT_FALSE(find(page, "push button", "Back")) << "step 1 has no Back";
    ASSERT_TRUE(permissions().starts_with("Permissions: Accessibility \u2717")) << permissions();
    ASSERT_TRUE(tabTo("Allow")) << listing(tree());
    key("space");
    EXPECT_TRUE(waitUntil([&] { return permissions().starts_with("Permissions: Accessibility \u2713"); }, loadedWait))
        << permissions();
    ASSERT_TRUE(showing("push button", "Continue")) << listing(tree());
    EXPECT_TRUE(showing("image", "Accessibility: allowed")) << listing(tree());
    ASSERT_TRUE(tabTo("Continue"));
    mark = listener->mark(companion.pid(), "Continue");
    key("Return");
    expectHeard(mark, false, "Keep awake");

    // Keep awake: optional, passed over; Back is there.
    ASSERT_TRUE(showing("push button", "Skip for now")) << listing(tree());
    const auto keepAwake = tree();
    EXPECT_TRUE(find(keepAwake, "push button", "Back")) << listing(keepAwake);
    const Element* setUp = find(keepAwake, "push button", "Set up");
    ASSERT_TRUE(setUp) << listing(keepAwake);
    EXPECT_EQ(setUp->description, "Keep awake");
    EXPECT_TRUE(find(keepAwake, "label", "One-time setup, asks for your password")) << "static texts stay labels";
    ASSERT_TRUE(focusedOn("Keep awake"));
    mark = listener->mark(companion.pid(), "Keep awake");
    key("Return");
    expectHeard(mark, false, "Pair your iPhone");

    // Pairing: a code is made, which is named; "Finish later" ends the first run.
    ASSERT_TRUE(showing("push button", "Copy code")) << listing(tree());
    EXPECT_TRUE(find(tree(), "image", "Pairing code")) << listing(tree());
    ASSERT_TRUE(tabTo("Finish later")) << listing(tree());
    key("space");
    EXPECT_TRUE(waitUntil([&] { return mappedWindows(session.display(), "520x620") == 0; }, loadedWait));
    const auto settings = nlohmann::json::parse(fileText(paths().defaultsFile()).value_or("{}"), nullptr, false);
    EXPECT_EQ(settings.value("onboarding.done", false), true) << settings.dump();
}

// The panel window opens, and opens again, as a named window on its heading; the settings page
// and the way back open on theirs. The settings read each caption before its rows and say which
// permissions are allowed.
TEST_F(PanelKeyboard, ThePanelIsNamedOpensSettingsComesBackAndClosesByKeyboard) {
    listen();
    start(false, true);
    ASSERT_TRUE(Control::ask(Control::mcpPath(paths()), "show", nlohmann::json::object()).answer);
    expectHeard(0, true, "Vazezi Ruvuru");
    ASSERT_TRUE(showing("push button", "Settings")) << listing(tree());
    const auto panel = tree();
    for (const char* name : {"Pair an iPhone", "Settings", "Set up again", "Check for Updates\u2026", "Quit Vazezi Ruvuru"})
        EXPECT_TRUE(find(panel, "push button", name)) << name << "\n" << listing(panel);
    // Keep awake is not set up on this machine: its row offers "Set up".
    const Element* keepAwake = find(panel, "push button", "Keep awake");
    ASSERT_TRUE(keepAwake) << listing(panel);
    EXPECT_NE(keepAwake->description.find("Set up"), std::string::npos) << keepAwake->description;
    EXPECT_FALSE(find(panel, "push button", "Back")) << "the settings page is not showing";

    ASSERT_TRUE(tabTo("Settings")) << listing(tree());
    std::size_t mark = listener->mark(companion.pid(), "Settings");
    key("Return");
    expectHeard(mark, false, "Settings");
    ASSERT_TRUE(showing("push button", "Back")) << listing(tree());
    const auto settings = tree();
    for (const char* name : {"Rescan the last 3 days", "Re-read 30 days", "Privacy policy"})
        EXPECT_TRUE(find(settings, "push button", name)) << name << "\n" << listing(settings);
    EXPECT_FALSE(find(settings, "push button", "Settings")) << "the home page is not showing";
    for (const char* allowed : {"Accessibility: allowed", "Input Monitoring: allowed", "Screen Recording: allowed"})
        EXPECT_TRUE(find(settings, "image", allowed)) << allowed << "\n" << listing(settings);
    const auto at = [&](const std::string& name) {
        for (std::size_t i = 0; i < settings.size(); ++i)
            if (settings[i].name == name && settings[i].is("showing")) return i;
        return settings.size();
    };
    std::size_t previous = 0;
    for (const auto& [caption, row] : {std::pair{"CONNECTION", "iPhone"}, {"SUMMARIES", "AI summaries"},
                                       {"COMPUTER CAPTURE", "Accessibility"}, {"HISTORY", "Rescan the last 3 days"},
                                       {"ABOUT", "Version"}}) {
        EXPECT_LT(previous, at(caption)) << caption << "\n" << listing(settings);
        EXPECT_LT(at(caption), at(row)) << caption << " is read after its rows\n" << listing(settings);
        previous = at(row);
    }

    key("shift+Tab");
    ASSERT_TRUE(focusedOn("Back")) << "the arrow comes before the heading";
    mark = listener->mark(companion.pid(), "Back");
    key("space");
    expectHeard(mark, false, "Vazezi Ruvuru");
    ASSERT_TRUE(showing("push button", "Settings")) << listing(tree());
    EXPECT_EQ(mappedWindows(session.display(), "360x660"), 1);
    key("Escape");
    EXPECT_TRUE(waitUntil([&] { return mappedWindows(session.display(), "360x660") == 0; }, loadedWait));

    // Opened again, it says again where it is.
    mark = listener->mark(companion.pid(), "Vazezi Ruvuru");
    ASSERT_TRUE(Control::ask(Control::mcpPath(paths()), "show", nlohmann::json::object()).answer);
    expectHeard(mark, true, "Vazezi Ruvuru");
    EXPECT_TRUE(focusedOn("Vazezi Ruvuru"));
}

}  // namespace

namespace {

// The panel the tray item opens is a popup, which Qt leaves out of the application's windows: a
// screen reader still finds it and its controls, the keyboard is in it at once, and a click
// outside it closes it.
TEST_F(PanelKeyboard, TheTraysPanelIsInTheTreeTakesTheKeyboardAndAClickOutsideClosesIt) {
    listen();
    ASSERT_NO_FATAL_FAILURE(startWatcher());
    start(false, true);
    const std::size_t mark = listener->mark(companion.pid());
    ASSERT_NO_FATAL_FAILURE(openTraysPanel());
    expectHeard(mark, true, "Vazezi Ruvuru");

    ASSERT_TRUE(showing("push button", "Settings")) << listing(tree());
    const auto panel = tree();
    for (const char* name : {"Pair an iPhone", "Set up again", "Check for Updates\u2026", "Quit Vazezi Ruvuru"})
        EXPECT_TRUE(find(panel, "push button", name)) << name << "\n" << listing(panel);
    ASSERT_TRUE(tabTo("Settings")) << listing(tree());

    shell("xdotool mousemove 1500 900 click 1");
    EXPECT_TRUE(waitUntil([&] { return mappedWindows(session.display(), "360x660") == 0; }, loadedWait));
}

// Neither has a website to go to here, so each says so in an alert over the tray's panel: the
// panel stays open under it, the keyboard goes to the alert's OK, and after OK it is back on the
// control that opened the alert; a click elsewhere still closes the panel.
TEST_F(PanelKeyboard, AnAlertFromTheTraysPanelLeavesItOpenAndGivesTheKeyboardBack) {
    listen();
    ASSERT_NO_FATAL_FAILURE(startWatcher());
    start(false, true);
    ASSERT_NO_FATAL_FAILURE(openTraysPanel());
    ASSERT_TRUE(showing("push button", "Settings")) << listing(tree());
    for (const auto& [opener, message] : {std::pair{"Check for Updates\u2026", "Couldn't check for updates"},
                                          {"Privacy policy", "Couldn't open the privacy policy"}}) {
        SCOPED_TRACE(opener);
        if (std::string(opener) == "Privacy policy") {
            ASSERT_TRUE(tabTo("Settings")) << listing(tree());
            key("Return");
            ASSERT_TRUE(showing("push button", opener)) << listing(tree());
        }
        ASSERT_TRUE(tabTo(opener)) << listing(tree());
        std::size_t mark = listener->mark(companion.pid(), opener);
        key("Return");
        const auto onOk = listener->after(mark, companion.pid(), false).second;
        ASSERT_TRUE(onOk) << listener->all(mark);
        EXPECT_EQ(onOk->name, "OK") << onOk->said();
        // A screen reader reads the dialog the keyboard went into: its name and its texts.
        ASSERT_TRUE(showing("label", message)) << listing(tree());
        EXPECT_TRUE(find(tree(), "dialog", "Vazezi Ruvuru")) << listing(tree());
        EXPECT_EQ(mappedWindows(session.display(), "360x660"), 1) << "the alert closed the panel";

        mark = listener->mark(companion.pid(), "OK");
        key("Return");
        const auto back = listener->after(mark, companion.pid(), false).second;
        ASSERT_TRUE(back) << listener->all(mark);
        EXPECT_EQ(back->name, opener) << back->said() << "\n" << listener->all(mark);
        EXPECT_TRUE(waitUntil([&] { return !find(tree(), "label", message); }, loadedWait)) << "the alert stayed";
        EXPECT_EQ(mappedWindows(session.display(), "360x660"), 1) << "OK closed the panel";
        EXPECT_TRUE(focusedOn(opener)) << listing(tree());
    }

    shell("xdotool mousemove 1500 900 click 1");
    EXPECT_TRUE(waitUntil([&] { return mappedWindows(session.display(), "360x660") == 0; }, loadedWait));
}

// The first-run window points to the tray where a tray shows the mark, else to the panel: the same
// companion, with keep awake set up (a stand-in logind on the system bus), on this desktop without
// a tray watcher and then with one, by keyboard to the keep-awake step.
TEST_F(PanelKeyboard, TheFirstRunWindowPointsToTheTrayOnlyWhereOneShowsTheMark) {
    FakeLogind logind;
    ASSERT_TRUE(logind.ready());
    for (const bool tray : {false, true}) {
        SCOPED_TRACE(tray ? "a tray shows the mark" : "no tray");
        if (tray) {
            ASSERT_NO_FATAL_FAILURE(startWatcher());
        }
        start(true, true, {"DBUS_SYSTEM_BUS_ADDRESS=" + logind.address()});
        if (tray) {
            ASSERT_TRUE(waitUntil([&] { return fileText(home.file("tray/items")).value_or("").find('\n') != std::string::npos; },
                                  loadedWait))
                << "no tray item registered";
        }
        ASSERT_TRUE(showing("push button", "Get started")) << listing(tree());
        ASSERT_TRUE(focusedOn("Vazezi Ruvuru"));
        key("Return");
        ASSERT_TRUE(focusedOn("Permissions")) << listing(tree());
        key("Return");
        ASSERT_TRUE(showing("label", "Keep awake is ready")) << listing(tree());
        const auto page = tree();
        EXPECT_EQ(find(page, "label", "Turn it on from the tray") != nullptr, tray) << listing(page);
        EXPECT_EQ(find(page, "label", "Turn it on from the panel") != nullptr, !tray) << listing(page);
        companion.kill(SIGKILL);
    }
}

// With keep awake set up (a stand-in logind and polkit on the system bus), its switch is a check
// box named by its row that tells whether it is on, and the hours are radio buttons; the keyboard
// chooses 8 h and switches it on.
TEST_F(PanelKeyboard, TheKeepAwakeSwitchAndItsHoursAreACheckBoxAndRadioButtons) {
    FakeLogind logind;
    ASSERT_TRUE(logind.ready());
    start(false, true, {"DBUS_SYSTEM_BUS_ADDRESS=" + logind.address()});
    ASSERT_TRUE(Control::ask(Control::mcpPath(paths()), "show", nlohmann::json::object()).answer);
    ASSERT_TRUE(showing("check box", "Keep awake")) << listing(tree());
    const auto panel = tree();
    EXPECT_FALSE(find(panel, "check box", "Keep awake")->is("checked"));
    for (const char* hours : {"1 h", "3 h", "8 h"}) {
        const Element* radio = find(panel, "radio button", hours);
        ASSERT_TRUE(radio) << hours << "\n" << listing(panel);
        EXPECT_EQ(radio->is("checked"), std::string(hours) == "3 h") << hours;
    }

    ASSERT_TRUE(tabTo("3 h")) << listing(tree());
    key("Right");
    EXPECT_TRUE(waitUntil([&] { const Element* e = find(tree(), "radio button", "8 h"); return e && e->is("checked"); },
                          loadedWait))
        << listing(tree());
    EXPECT_TRUE(focusedOn("8 h"));
    key("shift+Tab");
    ASSERT_TRUE(focusedOn("Keep awake"));
    key("space");
    EXPECT_TRUE(waitUntil([&] { const Element* e = find(tree(), "check box", "Keep awake"); return e && e->is("checked"); },
                          loadedWait))
        << listing(tree());
    EXPECT_FALSE(logind.locks("Vazezi Ruvuru", "block").empty()) << logind.state().dump();
    EXPECT_TRUE(focusedOn("Keep awake")) << "the keyboard stays on the switch";
}

}  // namespace
