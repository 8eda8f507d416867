#include "app/ui/Text.hpp"

#include "app/ui/Ink.hpp"

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

QLabel* styleText(QLabel* label, qreal pixels, const QColor& colour, QFont::Weight weight) {
    label->setFont(Ink::font(pixels, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* text(const QString& content, qreal pixels, const QColor& colour, QWidget* parent, QFont::Weight weight) {
    return styleText(new QLabel(content, parent), pixels, colour, weight);
}

QLabel* wrapping(QLabel* label) {
    label->setWordWrap(true);
    return label;
}

QLabel* label(const QString& content, qreal pixels, const QColor& colour, QWidget* parent) {
    QLabel* caption = text(content, pixels, colour, parent, QFont::Medium);
    QFont font = caption->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
    caption->setFont(font);
    return caption;
}
