#pragma once
#include "app/ui/Mark.hpp"

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cmath>

// Contrast as the accessibility guidelines measure it: relative luminances, (L1 + 0.05) / (L2 + 0.05).
inline double luminance(const QColor& colour) {
    const auto linear = [](double value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

inline double contrast(const QColor& a, const QColor& b) {
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The pixel laid over `panel` as a tray draws it.
inline QColor over(QRgb pixel, const QColor& panel) {
    const double alpha = qAlpha(pixel) / 255.0;
    const auto channel = [&](int top, int bottom) { return int(std::lround(top * alpha + bottom * (1 - alpha))); };
    return QColor(channel(qRed(pixel), panel.red()), channel(qGreen(pixel), panel.green()),
                  channel(qBlue(pixel), panel.blue()));
}

// The pixel at the middle of bar `bar` of the mark drawn at `scale`.
inline QPoint barPixel(int bar, double scale) {
    const QPointF centre = Mark::barCentre(bar) * scale;
    return {int(centre.x()), int(centre.y())};
}

// The weakest contrast against `panel` of the mark's five bars, each at its centre, in `image`
// (the mark at any scale) laid over that panel.
inline double weakestBarContrast(const QImage& image, const QColor& panel) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const double scale = argb.width() / double(Mark::size);
    double weakest = INFINITY;
    for (int bar = 0; bar < 5; ++bar)
        weakest = std::min(weakest, contrast(over(argb.pixel(barPixel(bar, scale)), panel), panel));
    return weakest;
}
