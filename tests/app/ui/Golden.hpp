#pragma once
#include <QImage>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

// Compares a rendering with tests/app/golden/<name>.png: sizes equal and at most 0.5% of the
// pixels off by more than 24 in some channel (font hinting differs a little between hosts).
// On failure the rendering and a diff image are written to the system's temporary folder.
// REVEDOZOVEZ_WRITE_GOLDENS=1 writes the goldens instead.
::testing::AssertionResult matchesGolden(const QImage& image, const QString& name);

// The widget laid out at `width` (its own width when 0) on the panel's black, as an image.
QImage render(QWidget& widget, int width = 0);
