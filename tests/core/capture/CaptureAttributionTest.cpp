#include "CaptureFixture.hpp"

namespace {

using Burst = Capture::Burst;
using Change = Capture::Change;
using Synthetic = Capture::Synthetic;

const Date start{1'773'000'000'123};

Burst burstOf(std::vector<Change> changes, std::vector<Synthetic> synthetic = {},
              std::optional<std::string> app = "Files") {
    Burst burst;
    burst.pid = 4312;
    burst.bundle = app ? std::optional<std::string>("org.gnome.Nautilus") : std::nullopt;
    burst.app = app;
    burst.start = start;
    burst.last = Date{start.ms + 900};
    burst.changes = std::move(changes);
    burst.synthetic = std::move(synthetic);
    return burst;
}

Synthetic key(std::optional<std::string> combo = {}) {
    Synthetic record{start, "codex-cli", "xdotool", "key"};
    record.combo = std::move(combo);
    return record;
}

Synthetic pointed(std::string kind, std::optional<std::string> label) {
    Synthetic record{start, "claude-code", "xdotool", std::move(kind)};
    record.point = std::vector<double>{10, 20};
    record.label = std::move(label);
    return record;
}

Event logged(std::string type, std::optional<std::string> bundle, std::string agent = "claude-code",
             std::string kind = "cc-jsonl", std::string ref = "toolu_1") {
    Event event(Time::string(start), std::move(agent), "session-1", std::move(type), "ok", "Clicked Save",
                Src{std::move(kind), std::move(ref)});
    event.bundle = std::move(bundle);
    return event;
}

TEST(CaptureMeaningful, AsANoteAndRoleTable) {
    struct Case {
        const char* note;
        const char* role;
        bool meaningful;
    } cases[] = {
        {"AXFocusedUIElementChanged", "", true},
        {"AXWindowCreated", "AXWindow", true},
        {"AXMenuItemSelected", "AXMenuItem", true},
        {"AXSelectedTextChanged", "AXTextArea", true},
        {"AXSelectedTextChanged", "AXButton", false},
        {"AXValueChanged", "AXCheckBox", true},
        {"AXValueChanged", "AXSearchField", true},
        {"AXValueChanged", "AXStaticText", false},
        {"AXFocusedWindowChanged", "AXWindow", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Capture::meaningful(burstOf({{start, c.note, c.role, std::nullopt}})), c.meaningful)
            << c.note << " " << c.role;
    EXPECT_FALSE(Capture::meaningful(burstOf({})));
    EXPECT_TRUE(Capture::meaningful(burstOf({}, {key()})));
}

TEST(CaptureAttribute, ReusesTheNewestLoggedGuiActionOfTheSameApplication) {
    const Burst burst = burstOf({}, {pointed("click", "AXButton 'Save'")});
    const auto noSynthetic = burstOf({{start, "AXWindowCreated", "AXWindow", std::nullopt}}, {}, std::nullopt);
    struct Case {
        const char* name;
        Burst burst;
        std::vector<Event> logged;
        std::optional<std::string> reusedRef;  // absent: a new event
    } cases[] = {
        {"same bundle", burst, {logged("click", "org.gnome.Nautilus")}, "toolu_1"},
        {"not a gui type", burst, {logged("terminal", "org.gnome.Nautilus")}, std::nullopt},
        {"other bundle", burst, {logged("click", "org.gnome.Gedit")}, std::nullopt},
        {"logged without bundle", burst, {logged("click", std::nullopt)}, std::nullopt},
        {"both without bundle", noSynthetic, {logged("click", std::nullopt)}, "toolu_1"},
        {"the chat's own", burst, {logged("click", "org.gnome.Nautilus", "claude-chat")}, std::nullopt},
        {"capture's own", burst, {logged("click", "org.gnome.Nautilus", "claude-code", "macos")}, std::nullopt},
        {"newest wins",
         burst,
         {logged("click", "org.gnome.Nautilus", "claude-code", "cc-jsonl", "old"),
          logged("type", "org.gnome.Nautilus", "claude-code", "cc-jsonl", "new"),
          logged("click", "org.gnome.Gedit", "claude-code", "cc-jsonl", "other")},
         "new"},
    };
    for (const Case& c : cases) {
        const auto event = Capture::attribute(c.burst, c.logged, true, "<pending>");
        ASSERT_TRUE(event) << c.name;
        EXPECT_EQ(event->src.kind == "macos" ? std::nullopt : std::optional(event->src.ref), c.reusedRef) << c.name;
    }
}

TEST(CaptureAttribute, AReusedEventGetsTheShotWhereItHasRoomAndItsCoordinateFrame) {
    Burst burst = burstOf({}, {pointed("click", "AXButton 'Save'")});
    burst.window = "Downloads";
    Event bare = logged("click", "org.gnome.Nautilus");
    bare.detail["w"] = JSON::n(1280);
    bare.detail["h"] = JSON::n(800);
    bare.detail["x"] = JSON::n(3);
    Event framed = bare;
    framed.frame = "~/frames/a.png";
    Event both = framed;
    both.frame_hi = "/frames/b.jpg";

    const auto fromBare = Capture::attribute(burst, {bare}, false, "<pending>");
    ASSERT_TRUE(fromBare);
    EXPECT_EQ(fromBare->frame, "<pending>");
    EXPECT_FALSE(fromBare->frame_hi);
    EXPECT_EQ(fromBare->detail, (JSONMap{{"w", JSON::n(1280)}, {"h", JSON::n(800)}, {"window", JSON::s("Downloads")}}));
    EXPECT_FALSE(fromBare->title);
    EXPECT_FALSE(fromBare->bundle);
    EXPECT_EQ(fromBare->session, "session-1");
    EXPECT_EQ(fromBare->ts, bare.ts);

    const auto fromFramed = Capture::attribute(burst, {framed}, false, "<pending>");
    EXPECT_FALSE(fromFramed->frame);
    EXPECT_EQ(fromFramed->frame_hi, "<pending>");

    // Both taken: the merge would drop a third image, so none is asked for.
    const auto fromBoth = Capture::attribute(burst, {both}, false, "<pending>");
    EXPECT_FALSE(fromBoth->frame);
    EXPECT_FALSE(fromBoth->frame_hi);
}

TEST(CaptureAttribute, NewEvents) {
    const Change nameField{start, "AXFocusedUIElementChanged", "AXTextField", "AXTextField 'Name'"};
    Burst chatOpen = burstOf({{start, "AXWindowCreated", "AXWindow", std::nullopt}});
    chatOpen.window = "Report";
    struct Case {
        const char* name;
        Burst burst;
        bool chat;
        const char* type;
        std::optional<std::string> target;
        const char* title;
        JSONMap detail;
    } cases[] = {
        {"plain keys", burstOf({nameField}, {key(), key(), key(), key(), key()}), false, "type", "AXTextField 'Name'",
         "Typed in the 'Name' text field \u00b7 Files",
         {{"chars", JSON::n(5)}, {"via", JSON::s("cgevent")}, {"sender", JSON::s("xdotool")}}},
        {"a combo first", burstOf({}, {key("cmd+c"), key(), key()}), false, "key", std::nullopt,
         "Pressed cmd+c \u00b7 Files",
         {{"combo", JSON::s("cmd+c")}, {"via", JSON::s("cgevent")}, {"sender", JSON::s("xdotool")}}},
        {"a key, then a combo", burstOf({}, {key(), key("cmd+v")}), false, "key", std::nullopt,
         "Pressed a key \u00b7 Files", {{"via", JSON::s("cgevent")}, {"sender", JSON::s("xdotool")}}},
        {"scroll", burstOf({}, {pointed("scroll", "AXScrollArea")}), false, "scroll", "AXScrollArea",
         "Scrolled \u00b7 Files", {{"via", JSON::s("cgevent")}, {"sender", JSON::s("xdotool")}}},
        {"click without an app", burstOf({}, {pointed("click", std::nullopt)}, std::nullopt), false, "click",
         std::nullopt, "Clicked in the window \u00b7 an app",
         {{"via", JSON::s("cgevent")}, {"sender", JSON::s("xdotool")}}},
        {"chat typing",
         burstOf({{start, "AXValueChanged", "AXTextField", "AXTextField 'Name'"},
                  {start, "AXValueChanged", "AXTextField", std::nullopt}}),
         true, "type", "AXTextField 'Name'", "Typed in the 'Name' text field \u00b7 Files",
         {{"via", JSON::s("ax")}, {"changes", JSON::n(2)}}},
        {"chat click", burstOf({{start, "AXFocusedUIElementChanged", "AXButton", "AXButton 'Go'"}}), true, "click",
         "AXButton 'Go'", "Clicked the 'Go' button \u00b7 Files", {{"via", JSON::s("ax")}, {"changes", JSON::n(1)}}},
        {"chat window", chatOpen, true, "app_open", "AXWindow 'Report'", "Opened window 'Report' \u00b7 Files",
         {{"via", JSON::s("ax")}, {"changes", JSON::n(1)}, {"window", JSON::s("Report")}}},
    };
    for (const Case& c : cases) {
        const auto event = Capture::attribute(c.burst, {}, c.chat, "<pending>");
        ASSERT_TRUE(event) << c.name;
        EXPECT_EQ(event->type, c.type) << c.name;
        EXPECT_EQ(event->target, c.target) << c.name;
        EXPECT_EQ(event->title, c.title) << c.name;
        EXPECT_EQ(event->detail, c.detail) << c.name;
        EXPECT_EQ(event->frame, "<pending>") << c.name;
        EXPECT_EQ(event->src, (Src{"macos", "ax|4312|1773000000123"})) << c.name;
        EXPECT_EQ(event->end_ts, Time::string(Date{start.ms + 900})) << c.name;
        EXPECT_EQ(event->status, "ok") << c.name;
        EXPECT_EQ(event->agent, c.chat ? "claude-chat" : c.burst.synthetic[0].agent) << c.name;
        EXPECT_EQ(event->session, c.chat ? "claude-chat" : "macos-" + c.burst.synthetic[0].agent) << c.name;
    }
}

TEST(CaptureAttribute, WithoutSyntheticInputOnlyAChatTheUserIsNotUsingMakesAnEvent) {
    Burst burst = burstOf({{start, "AXWindowCreated", "AXWindow", std::nullopt}});
    EXPECT_FALSE(Capture::attribute(burst, {}, false, "<pending>"));
    burst.humanApp = true;
    EXPECT_FALSE(Capture::attribute(burst, {}, true, "<pending>"));
}

TEST(CaptureChat, TheLastKeepAwakeLineDecides) {
    struct Case {
        const char* log;
        bool active;
    } cases[] = {
        {"", false},
        {"no such line\n", false},
        {"a [remote-tools-device] keep-awake held\n", true},
        {"a [remote-tools-device] keep-awake held\nb [remote-tools-device] keep-awake released\n", false},
        {"a [remote-tools-device] keep-awake released\nb [remote-tools-device] keep-awake held\nother\n\n", true},
        {"a keep-awake held\n", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Capture::chatActive(c.log), c.active) << c.log;
}

// Through the store: the burst's window reaches 8 s back for the agent's own line.
class CaptureReuse : public CaptureFixture {};

TEST_F(CaptureReuse, ALoggedClickUpToEightSecondsBeforeIsMergedIntoItsRow) {
    for (double before : {7.0, 9.0}) {
        Event mine = logged("click", "org.gnome.TextEditor", "claude-code", "cc-jsonl", std::to_string(before));
        mine.ts = Time::string(Date{clock.nowMs() - std::int64_t(before * 1000)});
        ASSERT_TRUE(store.upsert(mine));
        accessibility.windowTitles[pid] = "notes.txt";
        add(synthetic("click", "AXButton 'Save'"));
        settle();
        executor.advance(10);
    }
    const auto events = stored();
    ASSERT_EQ(events.size(), 3u);  // the 9 s one stands alone beside capture's own event
    for (const Event& event : events) {
        if (event.src.ref == "7.000000") {
            EXPECT_EQ(event.title, "Clicked Save");
            EXPECT_EQ(textAt(event.detail, "window"), "notes.txt");
            EXPECT_FALSE(event.frame);
        } else if (event.src.ref == "9.000000") {
            EXPECT_FALSE(event.detail.contains("window"));
        } else {
            EXPECT_EQ(event.src.kind, "macos");
        }
    }
    EXPECT_EQ(changes, 2);
}

}  // namespace
