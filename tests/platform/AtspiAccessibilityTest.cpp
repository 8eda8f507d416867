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
#include "PrivateBus.hpp"
#include "TempDir.hpp"
#include "WaitUntil.hpp"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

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
              const std::optional<bool> planned = next_ < answers_.size() ? answers_[next_] : std::nullopt;
              ++next_;
              if (planned) sd_bus_reply_method_return(call, "v", "b", int(*planned));
              return true;  // an unanswered call is taken all the same: the caller waits out its time
          }) {}
    bool ready() const { return names_.ready(); }
    const std::string& address() const { return names_.address(); }

private:
    std::vector<std::optional<bool>> answers_;
    std::size_t next_ = 0;  // on the names' thread
    BusNames names_;        // last: its thread reads the plan until it goes
};

// A bus too busy to answer has switched nothing: the last answer holds until the bus says more.
TEST(AtspiAccessibility, ABusThatDoesNotAnswerInTimeKeepsTheLastAnswer) {
    const std::vector<std::optional<bool>> answers = {true, std::nullopt, std::nullopt, false, std::nullopt, true};
    const std::vector<bool> read = {true, true, true, false, false, true};
    PlannedA11yBus bus(answers);
    ASSERT_TRUE(bus.ready());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    GMainQueue queue("a11y");
    FakeWorkspace workspace;
    FakeLog log;
    AtspiAccessibility accessibility(queue, workspace, log);
    for (std::size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(accessibility.enabled(), read[i]) << "call " << i;
}

// A login under load: the session bus's launcher of the accessibility bus comes after capture
// began listening. That is said once, and the notifications are subscribed once it answers.
TEST(AtspiAccessibility, AnAccessibilityBusThatStartsLateIsJoinedOnceItAnswers) {
    TempDir home;
    std::unique_ptr<PipedChild> launcher;  // after the bus goes: the launcher ends with it
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    ::unsetenv("DISPLAY");  // libatspi asks the launcher, not an X server, where the bus is
    GMainQueue queue("a11y-late");
    FakeWorkspace workspace;
    FakeLog log;
    AtspiAccessibility accessibility(queue, workspace, log);
    const auto logged = [&](const std::string& text) {
        for (const auto& line : log.lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    };
    queue.post([&] { accessibility.listen([](std::int32_t, const std::string&, const AccessibleElement&) {}); });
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
        });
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
