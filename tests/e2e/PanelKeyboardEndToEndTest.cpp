// The real companion's windows as a keyboard and a screen reader meet them, on a desktop of the
// test's own whose screen reader switch is on: every control is a named button over AT-SPI, and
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
#include <filesystem>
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
    std::string permissions() const {
        const auto answer = Control::ask(Control::mcpPath(paths()), "status", nlohmann::json::object()).answer;
        if (!answer) return "";
        const auto begin = answer->text.find("Permissions: ");
        return begin == std::string::npos ? "" : answer->text.substr(begin, answer->text.find('\n', begin) - begin);
    }

    DesktopSession session;
    TempDir home;
    std::uint16_t port = freePort();
    Companion companion;
};

TEST_F(PanelKeyboard, TheFirstRunWindowGoesToItsEndByKeyboardAlone) {
    start(true, false);
    ASSERT_TRUE(showing("push button", "Get started")) << listing(tree());
    ASSERT_TRUE(tabTo("Get started")) << listing(tree());
    key("space");

    // Permissions: Accessibility is the one to allow here (X11 allows the other two).
    ASSERT_TRUE(showing("push button", "Allow")) << listing(tree());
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
    ASSERT_TRUE(tabTo("Continue"));
    key("Return");

    // Keep awake: optional, passed over; Back is there.
    ASSERT_TRUE(showing("push button", "Skip for now")) << listing(tree());
    const auto keepAwake = tree();
    EXPECT_TRUE(find(keepAwake, "push button", "Back")) << listing(keepAwake);
    const Element* setUp = find(keepAwake, "push button", "Set up");
    ASSERT_TRUE(setUp) << listing(keepAwake);
    EXPECT_EQ(setUp->description, "Keep awake");
    EXPECT_TRUE(find(keepAwake, "label", "One-time setup, asks for your password")) << "static texts stay labels";
    ASSERT_TRUE(focusedOn("Skip for now")) << "the keyboard keeps its place from one step to the next";
    key("Return");

    // Pairing: a code is made; "Finish later" ends the first run.
    ASSERT_TRUE(showing("push button", "Copy code")) << listing(tree());
    ASSERT_TRUE(tabTo("Finish later")) << listing(tree());
    key("space");
    EXPECT_TRUE(waitUntil([&] { return mappedWindows(session.display(), "520x620") == 0; }, loadedWait));
    const auto settings = nlohmann::json::parse(fileText(paths().defaultsFile()).value_or("{}"), nullptr, false);
    EXPECT_EQ(settings.value("onboarding.done", false), true) << settings.dump();
}

TEST_F(PanelKeyboard, ThePanelIsNamedOpensSettingsComesBackAndClosesByKeyboard) {
    start(false, true);
    ASSERT_TRUE(Control::ask(Control::mcpPath(paths()), "show", nlohmann::json::object()).answer);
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
    key("Return");
    ASSERT_TRUE(showing("push button", "Back")) << listing(tree());
    EXPECT_TRUE(focusedOn("Back"));
    const auto settings = tree();
    for (const char* name : {"Rescan the last 3 days", "Re-read 30 days", "Privacy policy"})
        EXPECT_TRUE(find(settings, "push button", name)) << name << "\n" << listing(settings);
    EXPECT_FALSE(find(settings, "push button", "Settings")) << "the home page is not showing";

    key("space");
    ASSERT_TRUE(showing("push button", "Settings")) << listing(tree());
    EXPECT_TRUE(focusedOn("Settings")) << "back on the row that opened the settings";
    EXPECT_EQ(mappedWindows(session.display(), "360x660"), 1);
    key("Escape");
    EXPECT_TRUE(waitUntil([&] { return mappedWindows(session.display(), "360x660") == 0; }, loadedWait));
}

}  // namespace

namespace {

// The panel the tray item opens is a popup, which Qt leaves out of the application's windows: a
// screen reader still finds it and its controls, the keyboard is in it at once, and a click
// outside it closes it.
TEST_F(PanelKeyboard, TheTraysPanelIsInTheTreeTakesTheKeyboardAndAClickOutsideClosesIt) {
    std::filesystem::create_directories(home.file("tray"));
    PipedChild watcher({"/usr/bin/env", "DBUS_SESSION_BUS_ADDRESS=" + session.bus(), REVEDOZOVEZ_SNI_WATCHER,
                        home.file("tray")});
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(home.file("tray/ready")); }, loadedWait));
    start(false, true);
    const auto items = [&] { return fileText(home.file("tray/items")).value_or(""); };
    ASSERT_TRUE(waitUntil([&] { return items().find('\n') != std::string::npos; }, loadedWait)) << "no tray item registered";
    shell("dbus-send --session --print-reply --dest=" + items().substr(0, items().find('\n')) +
          " /StatusNotifierItem org.kde.StatusNotifierItem.Activate int32:300 int32:12");
    ASSERT_TRUE(waitUntil([&] { return mappedPlaces(session.display(), "360x660") == std::vector<std::string>{"+120+16"}; },
                          loadedWait))
        << "the panel did not open beside the point the tray named";

    ASSERT_TRUE(showing("push button", "Settings")) << listing(tree());
    const auto panel = tree();
    for (const char* name : {"Pair an iPhone", "Set up again", "Check for Updates\u2026", "Quit Vazezi Ruvuru"})
        EXPECT_TRUE(find(panel, "push button", name)) << name << "\n" << listing(panel);
    ASSERT_TRUE(tabTo("Settings")) << listing(tree());

    shell("xdotool mousemove 1500 900 click 1");
    EXPECT_TRUE(waitUntil([&] { return mappedWindows(session.display(), "360x660") == 0; }, loadedWait));
    ::kill(watcher.pid(), SIGTERM);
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
