#pragma once
#include "app/ui/Button.hpp"

#include <QColor>
#include <QFont>
#include <QMargins>

// A text button on a capsule: filled with paper and dark text, or a one-pixel outline.
class Pill final : public Button {
public:
    enum class Look { filled, outlined };

    Pill(const QString& label, qreal pixels, QMargins padding, Look look, QWidget* parent = nullptr,
         QFont::Weight weight = QFont::Normal);
    void setTextColour(const QColor& colour);
    // A new text in place: its size follows.
    void setLabel(const QString& label);
    Look look() const { return look_; }
    // A new look in place, with the text colour of that look.
    void setLook(Look look);
    QSize sizeHint() const override;

protected:
    void paintFace(QPainter& painter) override;
    QPainterPath ringShape() const override;

private:
    QMargins padding_;
    Look look_;
    QColor textColour_;
};

// A plain text button without chrome; the focus underlines it, as there is no room around it.
class TextButton final : public Button {
public:
    TextButton(const QString& label, qreal pixels, const QColor& colour, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintFace(QPainter& painter) override;
    QPainterPath ringShape() const override;

private:
    QColor colour_;
};
