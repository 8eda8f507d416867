#include "core/capture/Capture.hpp"

#include "FakeAccessibility.hpp"

#include <gtest/gtest.h>

namespace {

TEST(CaptureWords, TurnALabelIntoPlainWords) {
    struct Case {
        const char* label;
        std::optional<std::string> words;
    } cases[] = {
        {"AXButton 'Save'", "the 'Save' button"},
        {"AXPopUpButton 'Font'", "the 'Font' menu"},
        {"AXTextField (password)", "the (password) text field"},
        {"AXStaticText", "the static text"},
        {"AXWindow 'Report draft'", "the 'Report draft' window"},
        {"  AXButton 'Go'", "the 'Go' button"},
        {"   ", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(Capture::words(c.label), c.words) << c.label;
}

TEST(CaptureWords, ALabelOfBlanksGivesTheTitlesDefault) {
    Capture::Burst burst;
    burst.app = "Files";
    Event event("2026-01-01T00:00:00.000Z", "claude-code", "macos-claude-code", "click", "ok", std::nullopt, {});
    event.target = "  ";
    EXPECT_EQ(Capture::finish(event, burst, std::nullopt).title, "Clicked in the window \u00b7 Files");
    event.type = "type";
    EXPECT_EQ(Capture::finish(event, burst, std::nullopt).title, "Typed in a text field \u00b7 Files");
}

TEST(CaptureAttributeText, KeepsNonEmptyTextOnOneLineCutAtSixty) {
    EXPECT_EQ(Capture::attributeText(std::nullopt), std::nullopt);
    EXPECT_EQ(Capture::attributeText(""), std::nullopt);
    EXPECT_EQ(Capture::attributeText("\u202e\u2066"), std::nullopt);
    EXPECT_EQ(Capture::attributeText("Two\nlines"), "Two lines");
    EXPECT_EQ(Capture::attributeText(std::string(60, 'x')), std::string(60, 'x'));
    EXPECT_EQ(Capture::attributeText("\u202e" + std::string(60, 'x')), std::string(60, 'x'));
    EXPECT_EQ(Capture::attributeText(std::string(61, 'x')), std::string(60, 'x') + "\u2026");
}

// Another application's text could ring, clear or move a terminal, or turn "exe.txt" into
// what reads as "txt.exe" on the phone.
TEST(CaptureShown, BlanksControlCharactersAndDropsBidirectionalControls) {
    struct Case {
        std::string text;
        std::string shown;
    } cases[] = {
        {"Save as\u2026", "Save as\u2026"},
        {"Two\nlines\r", "Two lines "},
        {"tab\there", "tab here"},
        {"bell\x07 escape\x1b[2J del\x7f", "bell  escape [2J del "},
        {"c1\u0085\u009b2J", "c1  2J"},
        {"invoice\u202etxt.exe", "invoicetxt.exe"},
        {"\u202aa\u202bb\u202cc\u202dd", "abcd"},
        {"\u2066a\u2067b\u2068c\u2069", "abc"},
        // Neighbours of those that stay: no-break space, separators, marks, other format characters.
        {"\u00a0\u00a9\u2029\u202f\u200e\u2065\u206a", "\u00a0\u00a9\u2029\u202f\u200e\u2065\u206a"},
        {"cut \xe2\x80", "cut \xe2\x80"},
        {"\xc2", "\xc2"},
    };
    for (const Case& c : cases) EXPECT_EQ(Capture::shown(c.text), c.shown) << c.text;
}

// A chain of elements, the first being the one asked about.
std::vector<std::shared_ptr<FakeElement>> chain(int length) {
    std::vector<std::shared_ptr<FakeElement>> elements(length);
    std::shared_ptr<FakeElement> above;
    for (int i = length - 1; i >= 0; --i) above = elements[i] = FakeElement::make("AXGroup", std::nullopt, above);
    return elements;
}

TEST(CaptureLabel, TakesTheRoleAndTheFirstTextUpTheTree) {
    auto plain = FakeElement::make(std::nullopt);
    EXPECT_EQ(Capture::label(*plain), "AXElement");

    auto button = FakeElement::make("AXButton", "Save");
    EXPECT_EQ(Capture::label(*button), "AXButton 'Save'");

    auto described = FakeElement::make("AXButton");
    described->titleText = "";
    described->descriptionText = "Close";
    described->placeholderText = "ignored";
    EXPECT_EQ(Capture::label(*described), "AXButton 'Close'");

    auto field = FakeElement::make("AXTextField");
    field->placeholderText = "Search\nfiles";
    EXPECT_EQ(Capture::label(*field), "AXTextField 'Search files'");

    auto longTitle = FakeElement::make("AXButton", std::string(61, 'a'));
    EXPECT_EQ(Capture::label(*longTitle), "AXButton '" + std::string(60, 'a') + "\u2026'");

    // The fifth ancestor still names the element; the sixth is not read.
    for (auto [depth, expected] : {std::pair{5, "AXButton 'Toolbar'"}, std::pair{6, "AXButton"}}) {
        auto elements = chain(depth + 2);
        elements[0]->roleText = "AXButton";
        elements[depth]->titleText = "Toolbar";
        EXPECT_EQ(Capture::label(*elements[0]), expected) << depth;
    }

    // The walk stops below the window.
    auto window = FakeElement::make("AXWindow", "Report");
    auto inside = FakeElement::make("AXGroup", std::nullopt, window);
    EXPECT_EQ(Capture::label(*inside), "AXGroup");
}

TEST(CaptureLabel, NeverReadsAPasswordField) {
    auto form = FakeElement::make("AXGroup", "Login");
    auto password = FakeElement::make("AXTextField", "hunter2", form);
    password->isSecure = true;
    password->placeholderText = "Password";
    EXPECT_EQ(Capture::label(*password), "AXTextField (password)");
    EXPECT_EQ(password->secretReads, 0);
}

TEST(CaptureFocusLabel, PrefersANamedControlThenTheLatestFocusThenATextField) {
    const Date at{0};
    using C = Capture::Change;
    struct Case {
        const char* name;
        std::vector<C> changes;
        std::optional<std::string> label;
    } cases[] = {
        {"named control",
         {{at, "AXFocusedUIElementChanged", "AXTextField", "AXTextField 'A'"},
          {at, "AXValueChanged", "AXCheckBox", "AXCheckBox"},
          {at, "AXValueChanged", "AXCheckBox", "AXCheckBox 'Wrap'"}},
         "AXCheckBox 'Wrap'"},
        {"latest focus",
         {{at, "AXFocusedUIElementChanged", "AXTextField", "AXTextField 'A'"},
          {at, "AXFocusedUIElementChanged", "AXList", "AXList 'Files'"},
          {at, "AXFocusedUIElementChanged", "AXWindow", "AXWindow 'Main'"}},
         "AXList 'Files'"},
        {"latest focus without a label",
         {{at, "AXValueChanged", "AXTextArea", "AXTextArea 'Body'"},
          {at, "AXFocusedUIElementChanged", "AXList", std::nullopt}},
         "AXTextArea 'Body'"},
        {"text field without a label", {{at, "AXSelectedTextChanged", "AXSearchField", std::nullopt}}, std::nullopt},
        {"nothing", {{at, "AXValueChanged", "AXSlider", "AXSlider 'Volume'"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        Capture::Burst burst;
        burst.changes = c.changes;
        EXPECT_EQ(Capture::focusLabel(burst), c.label) << c.name;
    }
}

}  // namespace
