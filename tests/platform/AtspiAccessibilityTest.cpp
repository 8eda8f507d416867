#include "platform/AtspiAccessibility.hpp"
#include "platform/XInputTap.hpp"

#include <gtest/gtest.h>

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
        const char* note;
    } cases[] = {
        {"object:text-changed:insert", 0, "AXValueChanged"},
        {"object:value-changed", 0, "AXValueChanged"},
        {"object:state-changed:checked", 0, "AXValueChanged"},
        {"object:state-changed:focused", 1, "AXFocusedUIElementChanged"},
        {"object:state-changed:focused", 0, ""},
        {"object:text-caret-moved", 3, "AXSelectedTextChanged"},
        {"object:text-selection-changed", 0, "AXSelectedTextChanged"},
        {"window:create", 0, "AXWindowCreated"},
        {"object:state-changed:selected", 1, "AXMenuItemSelected"},
        {"object:state-changed:selected", 0, ""},
        {"window:activate", 0, "AXFocusedWindowChanged"},
        {"object:children-changed:add", 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(AtspiAccessibility::note(c.type, c.detail1), c.note) << c.type;
}

TEST(XInputTap, KeysymCharacters) {
    EXPECT_EQ(XInputTap::characters(0x63), "c");           // XK_c
    EXPECT_EQ(XInputTap::characters(0xe9), "\u00e9");      // XK_eacute
    EXPECT_EQ(XInputTap::characters(0x10020ac), "\u20ac");  // a Unicode keysym
    EXPECT_EQ(XInputTap::characters(0xff0d), "");          // Return types no character
    EXPECT_EQ(XInputTap::characters(0xffe3), "");          // Control_L
}

}  // namespace
