#pragma once
#include <QAccessibleWidget>

class QLabel;

// A heading as assistive technologies see it: it answers for its text as a label does, read
// only, which is what a screen reader reads of a heading when asked where the user is.
class AccessibleHeading final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit AccessibleHeading(QLabel& label);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text kind) const override;

    // The text, with nothing selected and the caret at its start.
    QString text(int start, int end) const override;
    int characterCount() const override;
    void selection(int index, int* start, int* end) const override;
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    // Every character is placed in the heading's box: a screen reader's review reads the heading
    // as one piece, as it reads a label.
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override;

private:
    QString content() const;
};
