#include "CaptureFixture.hpp"

#include "core/parsers/Frames.hpp"
#include "kit/text/Regex.hpp"

#include "FileMode.hpp"
#include "FileText.hpp"

#include <filesystem>

namespace {

using Window = Screen::Window;

Window window(double x, double y, double width, double height, std::optional<std::string> title = {},
              bool layer0 = true) {
    Window made;
    made.id = 7;
    made.title = std::move(title);
    made.x = x;
    made.y = y;
    made.width = width;
    made.height = height;
    made.layer0 = layer0;
    return made;
}

TEST(CaptureShotSize, AtMostTwoThousandPixelsWide) {
    struct Case {
        double width, height, scale;
        int pixelsWide, pixelsHigh;
    } cases[] = {{800, 600, 2, 1600, 1200}, {1600, 1000, 2, 2000, 1250}, {2400, 1000, 1, 2000, 833}, {1, 1, 1, 1, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(Capture::shotSize(c.width, c.height, c.scale), std::pair(c.pixelsWide, c.pixelsHigh)) << c.width;
}

TEST(CaptureShotWindow, TheTitledWindowElseTheLargest) {
    const std::string longTitle(70, 't');
    const auto titled = Capture::attributeText(longTitle);
    struct Case {
        const char* name;
        std::vector<Window> windows;
        std::optional<std::string> title;
        std::optional<double> chosenWidth;
    } cases[] = {
        {"too small", {window(0, 0, 90, 70)}, std::nullopt, std::nullopt},
        {"not layer 0", {window(0, 0, 900, 700, std::nullopt, false)}, std::nullopt, std::nullopt},
        {"title beats size", {window(0, 0, 900, 700, "Big"), window(0, 0, 300, 200, "Notes")}, "Notes", 300},
        {"no match: the larger", {window(0, 0, 300, 200, "A"), window(0, 0, 900, 700, "B")}, "C", 900},
        {"equal areas: the earlier", {window(0, 0, 300, 200, "A"), window(0, 0, 200, 300, "B")}, std::nullopt, 300},
        {"a long title through the cut", {window(0, 0, 900, 700, "B"), window(0, 0, 300, 200, longTitle)}, titled, 300},
    };
    for (const Case& c : cases) {
        const auto chosen = Capture::chooseWindow(c.windows, c.title);
        EXPECT_EQ(chosen ? std::optional(chosen->width) : std::nullopt, c.chosenWidth) << c.name;
    }
}

TEST(CaptureShotAspect, ASecondShotKeepsTheLoggedFramesShape) {
    const JSONMap logged{{"w", JSON::n(1280)}, {"h", JSON::n(800)}};
    EXPECT_TRUE(Capture::keepsSecond(logged, 1440, 900));
    EXPECT_FALSE(Capture::keepsSecond(logged, 1440, 1000));
    EXPECT_TRUE(Capture::keepsSecond({}, 1440, 1000));
    EXPECT_TRUE(Capture::keepsSecond({{"w", JSON::s("1280")}, {"h", JSON::n(800)}}, 1440, 1000));
}

TEST(CaptureShotPoint, APointInsideTheWindowBecomesRelative) {
    Event event("2026-01-01T00:00:00.000Z", "claude-code", "macos-claude-code", "click", "ok", std::nullopt,
                Src{"macos", "ax|1|2"});
    event.point = std::vector<double>{500, 300};
    Capture::placePoint(event, window(400, 200, 800, 600));
    EXPECT_EQ(event.point, (std::vector<double>{100, 100}));
    EXPECT_EQ(numberAt(event.detail, "w"), 800);
    EXPECT_EQ(numberAt(event.detail, "h"), 600);

    Event outside = event;
    outside.detail.clear();
    outside.point = std::vector<double>{1300, 300};
    Capture::placePoint(outside, window(400, 200, 800, 600));
    EXPECT_EQ(outside.point, (std::vector<double>{1300, 300}));
    EXPECT_TRUE(outside.detail.empty());
}

class CaptureShot : public CaptureFixture {
protected:
    CaptureShot() { screen.byPid[pid] = {window(400, 200, 800, 600, "notes.txt")}; }
    std::vector<std::string> frameFiles() {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(Frames::dir(paths))) files.push_back(entry.path());
        return files;
    }
    // An agent's click or key at the window's (500, 300).
    void input(InputEvent::Type type) {
        InputEvent event;
        event.type = type;
        event.synthetic = true;
        event.sender = 77;
        event.x = 500;
        event.y = 300;
        event.characters = "h";
        tap.sink(event);
    }
};

TEST_F(CaptureShot, AClickGetsAPrivateShotOfItsWindowAndAPointWithinIt) {
    add(synthetic("click", "AXButton 'Save'"));
    settle();
    const auto events = stored();
    ASSERT_EQ(events.size(), 1u);
    ASSERT_TRUE(events[0].frame);
    EXPECT_TRUE(events[0].frame->starts_with("~/"));
    const auto files = frameFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string name = std::filesystem::path(files[0]).filename();
    EXPECT_TRUE(Regex("^ax_[0-9]{13}_4312\\.jpg$").matches(name)) << name;
    EXPECT_EQ(modeOf(files[0]), mode_t(0600));
    EXPECT_EQ(fileText(files[0])->substr(0, 3), "\xFF\xD8\xFF");
    EXPECT_EQ(events[0].point, (std::vector<double>{100, 100}));
    EXPECT_EQ(numberAt(events[0].detail, "w"), 800);
    EXPECT_EQ(changes, 1);
}

TEST_F(CaptureShot, OneAttemptPerProcessPerSecond) {
    add(synthetic("click", "AXButton 'A'"));
    executor.advance(0.85);  // the first burst closed at 0.8 s; its shot comes at 2.3 s
    add(synthetic("click", "AXButton 'B'"));  // closes at 1.65 s; attributed 0.85 s after the shot
    settle();
    ASSERT_EQ(stored().size(), 2u);
    EXPECT_EQ(screen.grabs, 1);
    EXPECT_EQ(frameFiles().size(), 1u);
}

TEST_F(CaptureShot, ALoggedEventWithBothImagesGetsNoThirdOne) {
    Event logged(Time::string(now()), "claude-code", "s1", "click", "ok", "Clicked", Src{"cc-jsonl", "t1"});
    logged.bundle = "org.gnome.TextEditor";
    logged.frame = "~/a.png";
    logged.frame_hi = "/b.jpg";
    ASSERT_TRUE(store.upsert(logged));
    add(synthetic("click", "AXButton 'Save'"));
    settle();
    EXPECT_EQ(screen.grabs, 0);
    EXPECT_TRUE(frameFiles().empty());
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].frame_hi, "/b.jpg");
}

TEST_F(CaptureShot, NoShotForExcludedOrSecretWindowsOrWithoutTheScreen) {
    capture->start();
    executor.runAll();
    auto plainField = FakeElement::make("AXTextField");
    auto secretField = FakeElement::make("AXTextField");
    secretField->isSecure = true;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<void()> undo;
    } cases[] = {
        {"nothing in the way", [] {}, [] {}},
        {"a password manager", [&] { workspace.run(pid, "org.keepassxc.KeePassXC", "KeePassXC"); },
         [&] { workspace.run(pid, "org.gnome.TextEditor", "Text Editor"); }},
        {"its window class, in any case", [&] { screen.byPid[pid][0].classes = {"bitwarden", "BITWARDEN"}; },
         [&] { screen.byPid[pid][0].classes.clear(); }},
        {"the user's exclusion",
         [&] { (void)defaults.set("excludedApps", nlohmann::json::array({"org.gnome.TextEditor"})); },
         [&] { (void)defaults.remove("excludedApps"); }},
        {"a password field has the focus", [&] { accessibility.sink(99, "AXFocusedUIElementChanged", *secretField); },
         [&] { accessibility.sink(99, "AXFocusedUIElementChanged", *plainField); }},
        {"a secret prompt is active",
         [&] {
             workspace.front = 55;
             workspace.processes[55] = {{"pinentry-gnome3"}, 1};
         },
         [&] { workspace.front.reset(); }},
        {"no screen", [&] { screen.usable = false; }, [&] { screen.usable = true; }},
    };
    bool first = true;
    for (const Case& c : cases) {
        c.arrange();
        const auto before = frameFiles().size();
        add(synthetic("click", "AXButton 'Save'"));
        settle();
        const Event last = stored().back();
        EXPECT_EQ(frameFiles().size() - before, first ? 1u : 0u) << c.name;
        EXPECT_EQ(last.frame.has_value(), first) << c.name;
        c.undo();
        first = false;
    }
}

TEST_F(CaptureShot, TypingWhileAPasswordFieldKeepsTheFocusIsNotPictured) {
    capture->start();
    executor.runAll();
    auto secretField = FakeElement::make("AXTextField");
    secretField->isSecure = true;
    auto reveal = FakeElement::make("AXButton", "Show");
    accessibility.hitPid = pid;
    workspace.front = pid;
    // A click into the field, with the focus note its application sends, then typing.
    accessibility.hitElement = secretField;
    input(InputEvent::Type::leftDown);
    accessibility.sink(pid, "AXFocusedUIElementChanged", *secretField);
    settle();
    input(InputEvent::Type::keyDown);
    settle();
    // A click on a button that takes no focus (no note comes): the field keeps it.
    accessibility.hitElement = reveal;
    input(InputEvent::Type::leftDown);
    settle();
    input(InputEvent::Type::keyDown);
    settle();
    const auto events = stored();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[1].type, "type");
    EXPECT_EQ(events[2].target, "AXButton 'Show'");
    EXPECT_EQ(events[3].type, "type");
    for (const Event& event : events) EXPECT_FALSE(event.frame) << event.type << " " << event.target.value_or("");
    EXPECT_TRUE(frameFiles().empty());
}

TEST_F(CaptureShot, TypingAfterAClickIntoAPasswordFieldIsNotPicturedWithoutAFocusNote) {
    capture->start();
    executor.runAll();
    auto secretField = FakeElement::make("AXTextField");
    secretField->isSecure = true;
    accessibility.hitPid = pid;
    accessibility.hitElement = secretField;
    workspace.front = pid;
    // The application sends no focus note; the typing comes in a later burst.
    input(InputEvent::Type::leftDown);
    settle();
    input(InputEvent::Type::keyDown);
    settle();
    const auto events = stored();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].type, "type");
    for (const Event& event : events) EXPECT_FALSE(event.frame) << event.type;
    EXPECT_TRUE(frameFiles().empty());
    EXPECT_EQ(screen.grabs, 0);
}

}  // namespace
