#pragma once
#include <QAbstractButton>
#include <QPainterPath>

class QPainter;

// Every element of the kit that acts: a button to the keyboard and to assistive technologies, as
// the desktop's own buttons are. Tab and Shift+Tab reach it (a pointer's click leaves the focus
// where it was), Space and Enter press it as a click does, and AT-SPI sees a push button, a check
// box when it is checkable, a radio button when it is also exclusive (Tab stops once in a group
// of those, on the chosen one, and the arrows move the choice), named by its text or by its
// accessible name. While the keyboard is on it, it wears the kit's one focus ring.
class Button : public QAbstractButton {
public:
    explicit Button(QWidget* parent = nullptr);
    // Its press undoes or ends something (unpairs, quits): the keyboard comes to it from the user
    // only, never by itself when the control it was on went.
    bool destructive() const { return destructive_; }
    void setDestructive(bool destructive) { destructive_ = destructive; }

protected:
    // A capsule inside `box`, where a ring two pixels wide fits.
    static QPainterPath capsule(const QRectF& box);
    // Draws the element as it looks without the focus.
    virtual void paintFace(QPainter& painter) = 0;
    // Where the ring goes: by default a rounded rectangle just inside the element.
    virtual QPainterPath ringShape() const;

    void paintEvent(QPaintEvent* event) final;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    // In a group of exclusive buttons only the chosen one takes Tab, so that Tab goes straight to
    // it. Qt makes it so only once one of them has had the keyboard: into a group just made, Tab
    // would give it to the first, which could only hand it on, and a screen reader would be told
    // last of the button it left.
    void leaveTabToTheChosen();
    // The ring: two pixels of ember along `shape`, drawn inside the element so that nothing
    // around it moves.
    static void paintRing(QPainter& painter, const QPainterPath& shape);

    bool destructive_ = false;
};
