#pragma once
#include <QColor>
#include <QLabel>

#include <string>

// A UTF-8 text of the core as Qt takes it.
QString q(const std::string& text);

// A text at `pixels` in one colour, in the application's font.
QLabel* text(const QString& content, qreal pixels, const QColor& colour, QWidget* parent = nullptr,
             QFont::Weight weight = QFont::Normal);
// The caption style: medium weight, 1.6 px of letter spacing.
QLabel* label(const QString& content, qreal pixels, const QColor& colour, QWidget* parent = nullptr);
