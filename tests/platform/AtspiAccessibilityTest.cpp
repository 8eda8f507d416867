#include "platform/dbus/AtspiAccessibility.hpp"
#include "platform/process/GMainQueue.hpp"
#include "platform/x11/X11Workspace.hpp"
#include "platform/x11/XInputTap.hpp"

#include "BusNames.hpp"
#include "CaptureProbe.hpp"
#include "DesktopSession.hpp"
#include "FakeAccessibility.hpp"
#include "FakeApplications.hpp"
#include "FakeLog.hpp"
#include "FakeWorkspace.hpp"
#include "PipedChild.hpp"
#include "HeldA11yLauncher.hpp"
#include "PrivateBus.hpp"
#include "RealA11yBus.hpp"
#include "TempDir.hpp"
#include "WaitUntil.hpp"
#include "XvfbServer.hpp"
#include "RootWindow.hpp"
#include "SilentBus.hpp"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

// The session bus at `session` is the only way to the accessibility bus: libatspi asks its
// launcher, not the variable or an X server, where the bus is.
void onlyTheLauncherAnnounces(const std::string& session) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", session.c_str(), 1);
    ::unsetenv("AT_SPI_BUS_ADDRESS");
    ::unsetenv("DISPLAY");
}

TEST(AtspiAccessibility, RolesInCapturesVocabulary) {
    struct Case {
        const char* atspi;
        bool editable;
        const char* role;
    } cases[] = {
        {"push button", false, "AXButton"},      {"toggle button", false, "AXButton"},
        {"combo box", false, "AXPopUpButton"},   {"combo box", true, "AXComboBox"},
        {"menu item", false, "AXMenuItem"},      {"check menu item", false, "AXMenuItem"},
        {"page tab", false, "AXTab"},            {"entry", false, "AXTextField"},
        {"password text", false, "AXTextField"}, {"text", false, "AXTextArea"},
        {"label", false, "AXStaticText"},        {"frame", false, "AXWindow"},
        {"dialog", false, "AXWindow"},           {"check box", false, "AXCheckBox"},
        {"scroll pane", false, "AXScrollPane"},  {"tree-table", false, "AXTreeTable"},
    };
    for (const Case& c : cases) EXPECT_EQ(AtspiAccessibility::role(c.atspi, c.editable), c.role) << c.atspi;
}

TEST(AtspiAccessibility, EventsAsNotifications) {
    struct Case {
        const char* type;
        int detail1;
        std::optional<std::string> role;  // the source's
        const char* note;
    } cases[] = {
        {"object:text-changed:insert", 0, "AXTextArea", "AXValueChanged"},
        {"object:value-changed", 0, "AXSlider", "AXValueChanged"},
        {"object:state-changed:checked", 0, "AXCheckBox", "AXValueChanged"},
        {"object:state-changed:focused", 1, "AXTextField", "AXFocusedUIElementChanged"},
        {"object:state-changed:focused", 0, "AXTextField", ""},
        {"object:text-caret-moved", 3, "AXTextArea", "AXSelectedTextChanged"},
        {"object:text-selection-changed", 0, "AXTextArea", "AXSelectedTextChanged"},
        {"window:create", 0, "AXWindow", "AXWindowCreated"},
        {"object:state-changed:selected", 1, "AXMenuItem", "AXMenuItemSelected"},
        {"object:state-changed:selected", 0, "AXMenuItem", ""},
        {"object:state-changed:selected", 1, "AXTableCell", ""},
        {"object:state-changed:selected", 1, "AXListItem", ""},
        {"object:state-changed:selected", 1, "AXTab", ""},
        {"object:state-changed:selected", 1, std::nullopt, ""},
        {"window:activate", 0, "AXWindow", "AXFocusedWindowChanged"},
        {"object:children-changed:add", 0, "AXGroup", ""},
    };
    for (const Case& c : cases) {
        const auto source = FakeElement::make(c.role);
        EXPECT_EQ(AtspiAccessibility::note(c.type, c.detail1, *source), c.note) << c.type << " " << c.role.value_or("-");
    }
}

// The accessibility bus's switch on a session bus of the test's own, answering "is it on?" as
// the test plans each time: on, off, or never.
class PlannedA11yBus {
public:
    explicit PlannedA11yBus(std::vector<std::optional<bool>> answers)
        : answers_(std::move(answers)), names_({"org.a11y.Bus"}, [this](sd_bus_message* call) {
              if (!sd_bus_message_is_method_call(call, "org.freedesktop.DBus.Properties", "Get")) return false;
              const std::optional<bool> planned =
                  std::size_t(next_) < answers_.size() ? answers_[std::size_t(next_)] : std::nullopt;
              ++next_;
              if (planned) sd_bus_reply_method_return(call, "v", "b", int(*planned));
              return true;  // an unanswered call is taken all the same: the caller waits out its time
          }) {}
    bool ready() const { return names_.ready(); }
    int questions() const { return next_; }
    const std::string& address() const { return names_.address(); }

private:
    std::vector<std::optional<bool>> answers_;
    std::atomic<int> next_ = 0;  // written on the names' thread
    BusNames names_;             // last: its thread reads the plan until it goes
};

// A bus too busy to answer has switched nothing: the last answer holds until the bus says more.
// Each read gives what was last heard and asks again, one question at a time, so however often
// it is read, the launcher hears one question per answer it plans.
TEST(AtspiAccessibility, ABusThatDoesNotAnswerInTimeKeepsTheLastAnswer) {
    const std::vector<std::optional<bool>> answers = {true, std::nullopt, true, std::nullopt, false};
    PlannedA11yBus bus(answers);
    ASSERT_TRUE(bus.ready());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    GMainQueue queue("a11y");
    FakeWorkspace workspace;
    FakeLog log;
    AtspiAccessibility accessibility(queue, workspace, log);
    std::vector<bool> heard;
    ASSERT_TRUE(waitUntil([&] {
        const bool now = accessibility.enabled();
        if (heard.empty() || heard.back() != now) heard.push_back(now);
        return bus.questions() >= int(answers.size()) && !now;
    }, loadedWait)) << bus.questions();
    EXPECT_EQ(heard, (std::vector<bool>{false, true, false}));
    // The last read may have asked once more.
    EXPECT_LE(bus.questions(), int(answers.size()) + 1);
}

// A login under load: the session bus's launcher of the accessibility bus comes after capture
// began listening. That is said once, and the notifications are subscribed once it answers.
TEST(AtspiAccessibility, AnAccessibilityBusThatStartsLateIsJoinedOnceItAnswers) {
    TempDir home;
    std::unique_ptr<PipedChild> launcher;  // after the bus goes: the launcher ends with it
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    onlyTheLauncherAnnounces(bus.address());
    GMainQueue queue("a11y-late");
    FakeWorkspace workspace;
    FakeLog log;
    AtspiAccessibility accessibility(queue, workspace, log);
    const auto logged = [&](const std::string& text) {
        for (const auto& line : log.lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    };
    queue.post([&] { accessibility.listen([](std::int32_t, const std::string&, const AccessibleElement&) {}, {}); });
    ASSERT_TRUE(waitUntil([&] { return logged("AT-SPI cannot join the accessibility bus yet"); }, loadedWait));
    EXPECT_EQ(accessibility.notes(), 0);

    launcher = std::make_unique<PipedChild>(
        std::vector<std::string>{"/usr/bin/env", "-i", "DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "HOME=" + home.path(),
                                 "XDG_RUNTIME_DIR=" + home.path(), "PATH=/usr/bin:/bin",
                                 "/usr/libexec/at-spi-bus-launcher"},
        true);
    ASSERT_TRUE(waitUntil([&] { return accessibility.notes() == 6; }, loadedWait))
        << accessibility.notes() << "\n" << log.lines().back();
    EXPECT_TRUE(logged("AT-SPI joined the accessibility bus"));
}

// A launcher that owns its name and holds its answers: capture's queue goes on with its jobs
// while libatspi waits for where the bus is, a use of the layer meanwhile finds nothing and asks
// nothing, and the join comes once the launcher answers.
TEST(AtspiAccessibility, AJoinWaitingOnAHungLauncherHoldsNoJobOfTheQueue) {
    RealA11yBus real;
    ASSERT_FALSE(real.address().empty());
    HeldA11yLauncher launcher;
    ASSERT_TRUE(launcher.ready());
    onlyTheLauncherAnnounces(launcher.address());
    GMainQueue queue("a11y-held");
    FakeWorkspace workspace;
    FakeLog log;
    AtspiAccessibility accessibility(queue, workspace, log);
    const auto onQueue = [&](const std::function<void()>& job) {
        std::atomic<bool> ran = false;
        queue.post([&] {
            job();
            ran = true;
        });
        return waitUntil([&] { return ran.load(); }, loadedWait);
    };
    const auto use = [&] {
        EXPECT_FALSE(accessibility.answers(4242));
        EXPECT_EQ(accessibility.hitTest(10, 10).pid, 0);
        EXPECT_FALSE(accessibility.focusedWindowTitle(4242));
    };
    ASSERT_TRUE(onQueue(use));
    EXPECT_EQ(launcher.calls("GetAddress"), 0) << "a use began joining";

    ASSERT_TRUE(onQueue([&] { accessibility.listen([](std::int32_t, const std::string&, const AccessibleElement&) {}, {}); }));
    ASSERT_TRUE(waitUntil([&] { return launcher.calls("GetAddress") == 1; }, loadedWait));
    EXPECT_TRUE(onQueue(use)) << "a job waited on the launcher";
    EXPECT_EQ(launcher.answered(), 0);
    EXPECT_EQ(launcher.calls("GetAddress"), 1) << "a use asked again";

    launcher.answer(real.address());
    EXPECT_TRUE(waitUntil([&] { return accessibility.notes() == 6; }, loadedWait))
        << accessibility.notes() << (log.lines().empty() ? "" : "\n" + log.lines().back());
    EXPECT_FALSE(accessibility.waiting());
    // Joined by the answer to the question it asked while the job ran (no question was given
    // up), and libatspi's own question as it joined the bus that answered.
    EXPECT_EQ(launcher.calls("GetAddress"), 2);
}

bool says(const std::optional<std::string>& why, const std::string& text) {
    return why && why->find(text) != std::string::npos;
}

// A bus that takes every connection and never answers (its daemon hung), and one that answers
// the question asked before joining it and hangs right after, as libatspi joins it: capture says
// why it waits, asks the silent one again and tries nothing while a join is out, its queue goes
// on with its jobs, and the layer goes without waiting for either.
TEST(AtspiAccessibility, ABusThatHangsHoldsNeitherTheQueueNorTheLayer) {
    PrivateBus answering;  // the session bus too, with no launcher on it
    ASSERT_FALSE(answering.address().empty());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", answering.address().c_str(), 1);
    ::unsetenv("DISPLAY");
    const struct Case {
        bool answersFirst;
        const char* waiting;
        const char* logged;
        int taken;  // connections it took once waiting is said: at least, or exactly for a join that is out
    } cases[] = {
        {false, "the bus at the address AT_SPI_BUS_ADDRESS gives takes a connection and does not answer",
         "AT-SPI cannot join the accessibility bus yet", 2},
        {true, "its join of the bus at the address AT_SPI_BUS_ADDRESS gives does not return",
         "AT-SPI's join of the accessibility bus has not returned in 5 s", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.waiting);
        SilentBus hanging(c.answersFirst ? answering.address() : "");
        ASSERT_FALSE(hanging.address().empty());
        ::setenv("AT_SPI_BUS_ADDRESS", hanging.address().c_str(), 1);
        GMainQueue queue("a11y-hanging");
        FakeWorkspace workspace;
        FakeLog log;
        auto accessibility = std::make_unique<AtspiAccessibility>(queue, workspace, log);
        queue.post([&] { accessibility->listen([](std::int32_t, const std::string&, const AccessibleElement&) {}, {}); });
        ASSERT_TRUE(waitUntil([&] { return says(accessibility->waiting(), c.waiting); }, loadedWait))
            << accessibility->waiting().value_or("nothing");
        EXPECT_TRUE(log.contains(c.logged));
        if (c.answersFirst) EXPECT_EQ(hanging.taken(), c.taken) << "tried again while its join was out";
        else EXPECT_TRUE(waitUntil([&] { return hanging.taken() >= c.taken; }, loadedWait)) << "not asked again";
        std::atomic<bool> ran = false;
        queue.post([&] {
            EXPECT_EQ(accessibility->hitTest(10, 10).pid, 0);
            ran = true;
        });
        EXPECT_TRUE(waitUntil([&] { return ran.load(); }, loadedWait)) << "a job waited on the bus";
        EXPECT_EQ(accessibility->notes(), 0);
        accessibility.reset();  // waits for nothing
    }
}

// The accessibility service stops and starts again (a new bus, a new registry): the layer
// says it waits while the bus is away, and joins the new one with the pauses of the start.
TEST(AtspiAccessibility, ABusThatGoesAwayIsWaitedForAndJoinedAgain) {
    RealA11yBus real;
    ASSERT_FALSE(real.address().empty());
    onlyTheLauncherAnnounces(real.session());
    GMainQueue queue("a11y-again");
    FakeWorkspace workspace;
    FakeLog log;
    AtspiAccessibility accessibility(queue, workspace, log);
    const auto logged = [&] {
        std::string all;
        for (const auto& line : log.lines()) all += line + "\n";
        return all;
    };
    std::atomic<int> joins = 0;
    queue.post([&] { accessibility.listen([](std::int32_t, const std::string&, const AccessibleElement&) {}, [&] { ++joins; }); });
    ASSERT_TRUE(waitUntil([&] { return accessibility.notes() == 6; }, loadedWait)) << accessibility.notes();
    EXPECT_FALSE(accessibility.waiting());

    real.stop();
    EXPECT_TRUE(waitUntil([&] { return accessibility.waiting().has_value(); }, loadedWait))
        << "the bus went away unseen";
    EXPECT_EQ(accessibility.notes(), 0);
    EXPECT_EQ(log.count("AT-SPI lost the accessibility bus"), 1u) << logged();

    real.start();
    ASSERT_FALSE(real.address().empty());
    EXPECT_TRUE(waitUntil([&] { return accessibility.notes() == 6 && joins == 2; }, loadedWait))
        << accessibility.notes() << " " << accessibility.waiting().value_or("") << "\n" << logged();
    EXPECT_FALSE(accessibility.waiting());
    EXPECT_EQ(log.count("AT-SPI joined the accessibility bus"), 1u) << logged();
}

// A desktop that announces its accessibility bus the ways libatspi looks before it asks a
// launcher, with no launcher on the session bus: accessibility is on, and the bus is joined.
enum class Announced { variable, rootWindow };

class AtspiAnnouncedBus : public ::testing::TestWithParam<Announced> {};

TEST_P(AtspiAnnouncedBus, IsJoinedWithoutALauncher) {
    RealA11yBus real;
    ASSERT_FALSE(real.address().empty());
    PrivateBus session;  // where no launcher runs
    ASSERT_FALSE(session.address().empty());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", session.address().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    std::optional<XvfbServer> x;
    if (GetParam() == Announced::variable) {
        ::setenv("AT_SPI_BUS_ADDRESS", real.address().c_str(), 1);
        ::unsetenv("DISPLAY");
    } else {
        ::unsetenv("AT_SPI_BUS_ADDRESS");
        x.emplace();
        ASSERT_TRUE(x->display()) << "Xvfb did not start";
        ::setenv("DISPLAY", x->display()->c_str(), 1);
        ASSERT_TRUE(setRootProperty(*x->display(), "AT_SPI_BUS", real.address()));
    }
    GMainQueue queue("a11y-announced");
    FakeWorkspace workspace;
    FakeLog log;
    AtspiAccessibility accessibility(queue, workspace, log);
    EXPECT_TRUE(waitUntil([&] { return accessibility.enabled(); }, loadedWait));
    queue.post([&] { accessibility.listen([](std::int32_t, const std::string&, const AccessibleElement&) {}, {}); });
    EXPECT_TRUE(waitUntil([&] { return accessibility.notes() == 6; }, loadedWait))
        << accessibility.notes() << (log.lines().empty() ? "" : "\n" + log.lines().back());
}

INSTANTIATE_TEST_SUITE_P(Ways, AtspiAnnouncedBus, ::testing::Values(Announced::variable, Announced::rootWindow),
                         [](const auto& way) {
                             return std::string(way.param == Announced::variable ? "AtSpiBusAddress" : "RootWindow");
                         });

// The GTK probe on a desktop of the test's own, its notifications as "note role [password]".
TEST(AtspiAccessibilityDesktop, FocusAndTextChangesOfAnApplicationArriveOnTheQueue) {
    DesktopSession session;
    if (session.missing()) GTEST_SKIP() << "the AT-SPI tests need " << *session.missing();
    TempDir home;
    const auto environment = session.environment(home.path());
    // The layer reads the session bus and libatspi the display from this process's environment.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", session.bus().c_str(), 1);
    ::setenv("DISPLAY", session.display().c_str(), 1);
    FakeApplications installed;
    X11Workspace workspace(environment, installed, {});
    std::mutex lock;
    std::vector<std::string> notes;
    bool offQueue = false;
    GMainQueue queue("atspi-test");
    FakeLog log;
    AtspiAccessibility accessibility(queue, workspace, log);
    accessibility.enable();
    ASSERT_TRUE(waitUntil([&] { return accessibility.enabled(); }, loadedWait));

    queue.post([&] {
        accessibility.listen([&](std::int32_t pid, const std::string& note, const AccessibleElement& element) {
            std::lock_guard held(lock);
            offQueue = offQueue || !queue.isCurrent();
            notes.push_back(std::to_string(pid) + " " + note + " " + element.role().value_or("?") +
                            (element.secure() ? " password" : ""));
        }, {});
    });
    // Joining the accessibility bus can take long on a loaded machine.
    ASSERT_TRUE(waitUntil([&] { return accessibility.notes() == 6; }, loadedWait))
        << accessibility.notes() << (log.lines().empty() ? "" : "\n" + log.lines().back());

    CaptureProbe probe(session, home);
    const auto spots = probe.show();
    ASSERT_EQ(spots.size(), 3u) << "the GTK probe did not show its window";
    const std::string pid = std::to_string(probe.pid()) + " ";
    const auto arrived = [&](const std::string& expected) {
        return waitUntil(
            [&] {
                std::lock_guard held(lock);
                return std::find(notes.begin(), notes.end(), pid + expected) != notes.end();
            },
            loadedWait);
    };
    const auto dump = [&] {
        std::lock_guard held(lock);
        std::string all;
        for (const auto& note : notes) all += note + "\n";
        return all;
    };

    // With the pointer over the window the keys go to it; Tab moves the focus from the name
    // entry into the password entry, shift+Tab back, and typing changes the name's text.
    const auto [nameX, nameY] = spots.at("name");
    probe.claude({"mousemove", std::to_string(nameX), std::to_string(nameY), "key", "Tab"});
    EXPECT_TRUE(arrived("AXFocusedUIElementChanged AXTextField password")) << dump();
    probe.claude({"key", "shift+Tab", "type", "ab"});
    // GTK 3 gives its entries the role "text".
    for (const char* expected : {"AXFocusedUIElementChanged AXTextArea", "AXValueChanged AXTextArea",
                                 "AXSelectedTextChanged AXTextArea"})
        EXPECT_TRUE(arrived(expected)) << expected << "\n" << dump();
    std::lock_guard held(lock);
    EXPECT_FALSE(offQueue) << "a notification arrived on another thread than the queue's";
}

TEST(XInputTap, KeysymCharacters) {
    EXPECT_EQ(XInputTap::characters(0x63), "c");           // XK_c
    EXPECT_EQ(XInputTap::characters(0xe9), "\u00e9");      // XK_eacute
    EXPECT_EQ(XInputTap::characters(0x10020ac), "\u20ac");  // a Unicode keysym
    EXPECT_EQ(XInputTap::characters(0xff0d), "");          // Return types no character
    EXPECT_EQ(XInputTap::characters(0xffe3), "");          // Control_L
}

}  // namespace
