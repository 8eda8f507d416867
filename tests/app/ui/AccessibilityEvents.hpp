#pragma once
#include <string>
#include <vector>

class QWidget;

// What a screen reader is told, as Qt's update handler sees it. Accessibility is on for the whole
// test program, as a screen reader turns it on, and each notification that shows is kept.
namespace AccessibilityEvents {

// Once, after the application is made.
void listen();
// Before each test.
void forget();
// What a screen reader reads now of each notification that showed in `window`, oldest first, as
// Orca does: the texts of the labels inside it that show and that its own name does not hold
// (Orca leaves those out of the braille line and the saved message); "(hidden)" for one that no
// longer shows.
std::vector<std::string> notices(const QWidget& window);

}  // namespace AccessibilityEvents
