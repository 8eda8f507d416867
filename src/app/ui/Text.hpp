#pragma once
#include <QColor>
#include <QLabel>

#include <string>

// A UTF-8 text of the core as Qt takes it.
QString q(const std::string& text);

// `label` at `pixels` in one colour, in the application's font, its text taken as plain text.
QLabel* styleText(QLabel* label, qreal pixels, const QColor& colour, QFont::Weight weight = QFont::Normal);
// A text at `pixels` in one colour, in the application's font.
QLabel* text(const QString& content, qreal pixels, const QColor& colour, QWidget* parent = nullptr,
             QFont::Weight weight = QFont::Normal);
// `label` wrapping its words onto as many lines as the width leaves it (never cut), so that no
// font widens it past its window.
QLabel* wrapping(QLabel* label);
// The caption style: medium weight, 1.6 px of letter spacing.
QLabel* label(const QString& content, qreal pixels, const QColor& colour, QWidget* parent = nullptr);
