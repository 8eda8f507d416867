#pragma once
#include <QLabel>

// A page's heading: where the keyboard goes when the page opens, so that a screen reader says
// where the user is. Tab passes it by and it wears no ring; the keys it does not take (Return,
// Escape) go on to its page, so Return still presses the page's default button.
class Heading final : public QLabel {
public:
    Heading(const QString& title, qreal pixels, const QColor& colour, QWidget* parent = nullptr);
    // One whose page draws the title itself (the welcome's, which moves): it is there for the
    // keyboard and assistive technologies, over the place where the title ends up.
    static Heading* drawnByPage(const QString& title, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool drawn_ = true;
};
