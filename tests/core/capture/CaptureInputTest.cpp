#include "CaptureFixture.hpp"

#include "core/parsers/Frames.hpp"
#include "platform/x11/InputTap.hpp"
#include "FileText.hpp"

#include <filesystem>

namespace {

using Type = InputEvent::Type;

class CaptureInput : public CaptureFixture {
protected:
    std::string captureLog() { return fileText(paths.supportDir() + "/capture.log").value_or(""); }
    void start() {
        capture->start();
        executor.runAll();
    }
    InputEvent input(Type type, bool synthetic, std::int32_t sender = 77) {
        InputEvent event;
        event.type = type;
        event.synthetic = synthetic;
        event.sender = synthetic ? sender : 0;
        event.x = 500;
        event.y = 300;
        return event;
    }
    // Capture starts while the text editor gives no accessibility answer, which it gives from then on.
    void startWhileTheEditorGivesNoAnswer() {
    claudeLog("x [remote-tools-device] keep-awake held\n");
    accessibility.silent = {pid};
    start();
    ASSERT_NE(captureLog().find("capture: skip Text Editor (no AX answer)"), std::string::npos);
    accessibility.silent.clear();
    }
    void feed(const InputEvent& event) {
        tap.sink(event);
        executor.runAll();
    }
};

TEST_F(CaptureInput, StatusAndLogLineFollowTheDesktopAndItsPermissions) {
    struct Case {
        std::optional<std::string> reason;
        bool ax, input;
        const char* status;
        const char* line;
        // The accessibility layer waits on the desktop's service: that is the state, until it ends.
        std::optional<std::string> waiting = std::nullopt;
        const char* afterWait = nullptr;
    } cases[] = {
        {"Wayland session: capture needs X11", true, true, "off (Wayland session: capture needs X11)",
         "capture: off (Wayland session: capture needs X11)\n"},
        {"no X11 display", true, true, "off (no X11 display)", "capture: off (no X11 display)\n"},
        {std::nullopt, false, false, "needs Accessibility", "capture: needs Accessibility (observing 0 apps, tap off)\n"},
        {std::nullopt, false, true, "needs Accessibility", "capture: needs Accessibility (observing 0 apps, tap on)\n"},
        {std::nullopt, true, false, "on (no Input Monitoring: agent clicks not attributed)",
         "capture: on (no Input Monitoring: agent clicks not attributed) (observing 1 apps, tap off)\n"},
        {std::nullopt, true, true, "on", "capture: on (observing 1 apps, tap on)\n"},
        {"Wayland session: capture needs X11", true, true, "off (Wayland session: capture needs X11)",
         "capture: off (Wayland session: capture needs X11)\n", "its launcher does not answer",
         "off (Wayland session: capture needs X11)"},
        {std::nullopt, false, true, "waiting for the accessibility bus (its launcher does not answer)",
         "capture: waiting for the accessibility bus (its launcher does not answer) (observing 0 apps, tap on)\n",
         "its launcher does not answer", "needs Accessibility"},
        {std::nullopt, true, false, "waiting for the accessibility bus (its launcher does not answer)",
         "capture: waiting for the accessibility bus (its launcher does not answer) (observing 1 apps, tap off)\n",
         "its launcher does not answer", "on (no Input Monitoring: agent clicks not attributed)"},
    };
    for (const Case& c : cases) {
        TempDir other;
        Paths otherPaths = Paths::fromEnvironment({{"HOME", other.path()}});
        FakeAccessibility ax;
        FakeWorkspace desk;
        FakeInputTap input;
        desk.reason = c.reason;
        desk.run(pid, "org.gnome.TextEditor", "Text Editor");
        ax.on = c.ax;
        ax.wait(c.waiting);
        input.usable = c.input;
        Capture made({store, redactor, executor, clock, ax, desk, input, screen, executor, defaults, otherPaths, self});
        EXPECT_EQ(made.status(), "off");
        made.start();
        executor.runAll();
        EXPECT_EQ(made.status(), c.status);
        const Permissions::Grants grants = made.grants();
        EXPECT_EQ(grants, (c.reason ? Permissions::Grants{} : Permissions::Grants{c.ax, c.input, true})) << c.status;
        const auto written = fileText(otherPaths.supportDir() + "/capture.log").value_or("");
        EXPECT_TRUE(written.ends_with(c.line)) << written;
        if (!c.afterWait) continue;
        ax.wait(std::nullopt);
        EXPECT_EQ(made.status(), c.afterWait);
    }
}

TEST_F(CaptureInput, StartingAgainAddsWhatIsMissingAndSubscribesOnce) {
    accessibility.on = false;
    tap.usable = false;
    start();
    EXPECT_EQ(accessibility.listens, 0);
    EXPECT_EQ(tap.starts, 0);

    accessibility.on = true;
    accessibility.silent = {pid};  // the only application does not answer: nothing observed
    start();
    EXPECT_EQ(captureLog().find("capture: skip Text Editor (no AX answer)") != std::string::npos, true);
    accessibility.silent.clear();
    tap.usable = true;
    start();  // observers still empty: the running applications are tried again
    start();
    EXPECT_EQ(accessibility.listens, 1);
    EXPECT_EQ(workspace.watches, 1);
    EXPECT_EQ(tap.starts, 1);
    const std::string written = captureLog();
    const std::string observed = "capture: observe Text Editor (6/6 notes)";
    const auto first = written.find(observed);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(written.find(observed, first + 1), std::string::npos);

    // A launched application is observed once; its changes reach a burst; after its exit they don't.
    workspace.run(55, "org.gnome.Calculator", "Calculator");
    workspace.launched(workspace.applications[55]);
    workspace.launched(workspace.applications[55]);
    executor.runAll();
    auto button = FakeElement::make("AXButton", "7");
    accessibility.sink(55, "AXValueChanged", *button);
    accessibility.sink(56, "AXValueChanged", *button);  // not observed: dropped
    claudeLog("x [remote-tools-device] keep-awake held\n");
    settle();
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].target, "AXButton '7'");
    workspace.exited(55);
    executor.runAll();
    accessibility.sink(55, "AXValueChanged", *button);
    settle();
    EXPECT_EQ(stored().size(), 1u);
}

// Its first window came before its accessibility: skipped then, observed from its first note.
TEST_F(CaptureInput, AnApplicationThatJoinsAccessibilityLateIsObservedFromItsFirstNote) {
    ASSERT_NO_FATAL_FAILURE(startWhileTheEditorGivesNoAnswer());
    workspace.run(56, "org.gnome.Calculator", "Calculator");  // never announced, so never skipped
    const auto field = FakeElement::make("AXTextField", "Name");
    for (std::int32_t from : {pid, 56}) accessibility.sink(from, "AXValueChanged", *field);
    settle();
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].app, "Text Editor");
    EXPECT_EQ(stored()[0].target, "AXTextField 'Name'");
    EXPECT_NE(captureLog().find("capture: observe Text Editor (6/6 notes)"), std::string::npos);
    EXPECT_EQ(captureLog().find("Calculator"), std::string::npos);
}

// Capture starts before the accessibility bus is joined: what could not answer then is asked
// again once it is, before any note of it came.
TEST_F(CaptureInput, ApplicationsSkippedBeforeTheBusIsJoinedAreObservedOnceItIs) {
    ASSERT_NO_FATAL_FAILURE(startWhileTheEditorGivesNoAnswer());
    accessibility.joined();
    executor.runAll();
    EXPECT_NE(captureLog().find("capture: observe Text Editor (6/6 notes)"), std::string::npos) << captureLog();
    const auto field = FakeElement::make("AXTextField", "Name");
    accessibility.sink(pid, "AXValueChanged", *field);
    settle();
    EXPECT_EQ(stored().size(), 1u);
}

TEST_F(CaptureInput, OnlyOrdinaryApplicationsOfOthersAreObserved) {
    workspace.applications.clear();
    workspace.run(10, std::nullopt, "No Id");
    workspace.run(11, "org.example.Tray", "Tray", false);
    workspace.run(self, "org.example.Anything", "Vazezi Ruvuru");  // known by its process
    workspace.run(12, "kitty", "kitty");
    workspace.run(13, "Vazezi Ruvuru", "Vazezi Ruvuru");  // another copy, by its window class
    start();
    EXPECT_NE(captureLog().find("capture: observe No Id (6/6 notes)"), std::string::npos);
    EXPECT_NE(captureLog().find("(observing 1 apps, tap on)"), std::string::npos);
}

TEST_F(CaptureInput, TheTapTellsAgentsFromTheUser) {
    start();
    workspace.processes[77] = {{"xdotool"}, 76};
    workspace.processes[76] = {{"claude"}, 1};
    accessibility.hitElement = FakeElement::make("AXButton", "Save");
    struct Case {
        const char* name;
        InputEvent event;
        std::int32_t hitPid;
        std::optional<std::int32_t> front;
        std::optional<std::string> kind;  // the synthetic record made, if any
        bool human;
    } cases[] = {
        {"agent click", input(Type::leftDown, true), pid, {}, "click", false},
        {"agent right click", input(Type::rightDown, true), pid, {}, "click", false},
        {"agent scroll", input(Type::scroll, true), pid, {}, "scroll", false},
        {"agent key", input(Type::keyDown, true), 0, pid, "key", false},
        {"agent key, nothing frontmost", input(Type::keyDown, true), pid, {}, std::nullopt, false},
        {"agent click on nothing", input(Type::leftDown, true), 0, pid, std::nullopt, false},
        {"agent move", input(Type::moved, true), pid, pid, std::nullopt, false},
        {"agent drag", input(Type::dragged, true), pid, pid, std::nullopt, false},
        {"own click", input(Type::leftDown, true, self), pid, pid, std::nullopt, false},
        {"unknown sender", input(Type::leftDown, true, 0), pid, pid, std::nullopt, true},
        {"user click", input(Type::leftDown, false), pid, pid, std::nullopt, true},
        {"user key", input(Type::keyDown, false), pid, pid, std::nullopt, true},
        {"user drag", input(Type::dragged, false), pid, pid, std::nullopt, true},
        {"user move", input(Type::moved, false), pid, pid, std::nullopt, false},
    };
    for (const Case& c : cases) {
        accessibility.hitPid = c.hitPid;
        workspace.front = c.front;
        workspace.owner = pid;
        const auto before = stored().size();
        const Date humanBefore = capture->humanAt(pid);
        executor.advance(1);
        feed(c.event);
        EXPECT_EQ(capture->humanAt(pid) != humanBefore, c.human) << c.name;
        settle();
        const auto events = stored();
        ASSERT_EQ(events.size() - before, c.kind ? 1u : 0u) << c.name;
        if (!c.kind) continue;
        const Event& event = events.back();
        EXPECT_EQ(event.type, *c.kind == "key" ? "type" : *c.kind) << c.name;
        EXPECT_EQ(event.agent, "claude-code") << c.name;
        EXPECT_EQ(textAt(event.detail, "sender"), "xdotool") << c.name;
        if (*c.kind != "key") {
            EXPECT_EQ(event.target, "AXButton 'Save'") << c.name;
            EXPECT_EQ(event.point, (std::vector<double>{500, 300})) << c.name;
        }
        executor.advance(30);  // the user's input ages out before the next case
    }
    // The two agent actions that found no application are said, each once.
    const std::string logged = captureLog();
    EXPECT_NE(logged.find("capture: a click by claude-code (xdotool) was not kept: no application was found where it went"),
              std::string::npos) << logged;
    EXPECT_NE(logged.find("capture: a key by claude-code (xdotool) was not kept"), std::string::npos) << logged;
    std::size_t lost = 0;
    for (auto at = logged.find("was not kept"); at != std::string::npos; at = logged.find("was not kept", at + 1)) ++lost;
    EXPECT_EQ(lost, 2u) << logged;
}

// However the desktop names the companion's windows, an agent's input there leaves no trace;
// another copy of the program is known by the ids its windows really carry.
TEST_F(CaptureInput, TheProgramItselfIsNeverRecordedNorPictured) {
    start();
    workspace.processes[77] = {{"claude"}, 1};
    const Screen::Window window{1, "Vazezi Ruvuru", {"vazezi-ruvuru", "Vazezi Ruvuru"}, 0, 0, 520, 620, true};
    const auto button = FakeElement::make("AXButton", "Pair an iPhone");
    struct Case {
        std::int32_t target;
        std::optional<std::string> id;
    } cases[] = {
        {self, "Vazezi Ruvuru"}, {self, "vazezi-ruvuru"}, {self, "org.example.Anything"}, {self, std::nullopt},
        {31, "Vazezi Ruvuru"},   {32, "vazezi-ruvuru"},
    };
    for (const Case& c : cases) {
        workspace.run(c.target, c.id, "Vazezi Ruvuru");
        screen.byPid[c.target] = {window};
        accessibility.hitPid = c.target;
        accessibility.hitElement = button;
        workspace.front = c.target;
        for (Type type : {Type::leftDown, Type::keyDown, Type::scroll}) feed(input(type, true));
        settle();
        EXPECT_TRUE(stored().empty()) << c.target << " " << c.id.value_or("no id");
        executor.advance(2);
    }
    EXPECT_EQ(captureLog().find(" by "), std::string::npos) << captureLog();
    EXPECT_EQ(screen.grabs, 0);
    EXPECT_TRUE(std::filesystem::is_empty(Frames::dir(paths)));
}

TEST_F(CaptureInput, KeyCombosNameCmdCtrlAltInThatOrder) {
    start();
    workspace.front = pid;
    struct Case {
        bool cmd, ctrl, alt;
        const char* characters;
        std::optional<std::string> combo;
    } cases[] = {
        {true, false, false, "c", "cmd+c"},
        {false, true, true, "c", "ctrl+alt+c"},
        {true, true, true, "s", "cmd+ctrl+alt+s"},
        {true, false, false, "", "cmd+?"},
        {false, false, false, "c", std::nullopt},
    };
    for (const Case& c : cases) {
        InputEvent event = input(Type::keyDown, true);
        event.cmd = c.cmd;
        event.ctrl = c.ctrl;
        event.alt = c.alt;
        event.characters = c.characters;
        feed(event);
        settle();
        const Event last = stored().back();
        EXPECT_EQ(textAt(last.detail, "combo"), c.combo) << c.characters;
    }
}

TEST_F(CaptureInput, HardwareScrollsAreLookedAtAtMostEveryThirdOfASecond) {
    start();
    workspace.owner = pid;
    feed(input(Type::scroll, false));
    executor.advance(0.2);
    feed(input(Type::scroll, false));
    executor.advance(0.2);
    feed(input(Type::scroll, false));
    EXPECT_EQ(workspace.ownerQueries, 2);
}

TEST_F(CaptureInput, TheAgentOfAProcessIsFoundUpItsAncestors) {
    workspace.processes = {
        {20, {{"node", "claude"}, 1}},  // a Node agent's title is its program name
        {21, {{"node"}, 20}},
        {30, {{"codex"}, 1}},
        {31, {{"bash"}, 0}},  // parent unreadable
    };
    workspace.run(40, "com.openai.codex", "Codex");
    workspace.processes[40] = {{"codex"}, 1};
    // A chain of thirteen: the agent at the top is one too far.
    for (std::int32_t p = 100; p < 112; ++p) workspace.processes[p] = {{"sh"}, p + 1};
    workspace.processes[112] = {{"claude"}, 1};
    workspace.processes[200] = {{"sh"}, 112};

    struct Case {
        std::int32_t pid;
        const char* agent;
    } cases[] = {{21, "claude-code"}, {30, "codex-cli"}, {40, "codex-desktop"}, {31, "unknown"},
                 {100, "unknown"},    {101, "claude-code"}, {1, "unknown"},   {0, "unknown"}};
    for (const Case& c : cases) EXPECT_EQ(Capture::agent(workspace, c.pid), c.agent) << c.pid;
    EXPECT_EQ(Capture::procName(workspace, 21), "node");
    EXPECT_EQ(Capture::procName(workspace, 999), "pid999");
}

TEST_F(CaptureInput, RequestsAreRememberedAndOnlyAccessibilityIsSwitchedOn) {
    accessibility.on = false;
    for (const char* which : {"input", "screen", "ax"}) capture->request(which);
    executor.runAll();
    EXPECT_EQ(accessibility.enables, 1);
    EXPECT_TRUE(capture->grants().ax);
    for (const char* which : {"input", "screen", "ax"})
        EXPECT_EQ(defaults.get(std::string("permission.asked.") + which), nlohmann::json(true)) << which;
}

TEST_F(CaptureInput, ControlCharactersOfNamesNeverBreakALogLine) {
    workspace.applications.clear();
    workspace.run(10, "org.example.Odd", "Odd\nname %s\x1b[2J");
    start();
    EXPECT_NE(captureLog().find("capture: observe Odd name %s [2J (6/6 notes)\n"), std::string::npos);
}

// The application's name, the element's label, the window's title, the sender's name and the
// key's characters all come from other programs.
TEST_F(CaptureInput, TitlesAndDetailsKeepNoControlOrDirectionCharactersOfOtherPrograms) {
    start();
    workspace.run(pid, "org.gnome.Evolution", "Mail\x1b[0m\u2067");
    workspace.processes[77] = {{"xdo\x07tool"}, 78};
    workspace.processes[78] = {{"claude"}, 1};
    accessibility.hitPid = pid;
    accessibility.hitElement = FakeElement::make("AXButton", "Send\u202egnp.exe\r");
    accessibility.windowTitles[pid] = "Inbox\u2068\n(3)\u2069";
    workspace.front = pid;

    feed(input(Type::leftDown, true));
    settle();
    InputEvent key = input(Type::keyDown, true);
    key.ctrl = true;
    key.characters = "\u202e";
    feed(key);
    settle();

    const auto events = stored();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].title, "Clicked the 'Sendgnp.exe ' button \u00b7 Mail [0m");
    EXPECT_EQ(events[0].target, "AXButton 'Sendgnp.exe '");
    EXPECT_EQ(events[0].app, "Mail [0m");
    EXPECT_EQ(textAt(events[0].detail, "window"), "Inbox (3)");
    EXPECT_EQ(textAt(events[0].detail, "sender"), "xdo tool");
    EXPECT_EQ(events[1].title, "Pressed ctrl+? \u00b7 Mail [0m");
    EXPECT_EQ(textAt(events[1].detail, "combo"), "ctrl+?");
}

}  // namespace
