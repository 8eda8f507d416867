#pragma once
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

// The weakest contrast between `background` and the image's opaque pixels; 0 when it has none.
inline double weakestContrast(const QImage& image, const QColor& background) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    double weakest = 0;
    bool any = false;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb pixel = argb.pixel(x, y);
            if (qAlpha(pixel) != 255) continue;
            const double ratio = contrast(QColor(pixel), background);
            weakest = any ? std::min(weakest, ratio) : ratio;
            any = true;
        }
    return weakest;
}
