#pragma once
#include <QString>

class Executor;
class QWidget;

// A change said to a screen reader where the keyboard stays where it was. Qt 6.4 has no
// announcement, and tells a change of name or description without its text (which Orca cannot
// say); what Orca says, puts on the braille display and keeps in its message history is a
// notification that shows, read from the labels inside it.
namespace Notice {

// How long a notice stays shown: Orca reads its labels when it comes to the event, which on a
// busy desktop is seconds after the notice showed.
constexpr double shownSeconds = 10;

// Says `text` while `within` shows: a notification of its window, holding a label with the text,
// shown for `shownSeconds` of `main`'s clock or until the window hides (shown again with the
// window, it would be said again). Each change has its own, so that a second one said at once
// does not take the first one's text before the screen reader has read it.
void say(QWidget& within, const QString& text, Executor& main);

}  // namespace Notice
