#pragma once
#include <QColor>
#include <QFont>

// The panel's twelve colours (sRGB) and its type. Sizes are device-independent pixels.
namespace Ink {

inline QColor ink() { return QColor(0, 0, 0); }
inline QColor raised() { return QColor(20, 20, 22); }
inline QColor hairline() { return QColor::fromRgbF(1, 1, 1, 0.15f); }
inline QColor outline() { return QColor::fromRgbF(1, 1, 1, 0.3f); }
inline QColor paper() { return QColor(255, 255, 255); }
inline QColor text2() { return QColor(200, 200, 204); }
inline QColor text3() { return QColor(154, 154, 158); }
inline QColor dim() { return QColor(90, 90, 94); }
inline QColor meta() { return QColor(138, 138, 142); }
inline QColor live() { return QColor(201, 247, 111); }
inline QColor fail() { return QColor(255, 90, 95); }
inline QColor ember() { return QColor(208, 138, 60); }
// The logos' and glows' second colour.
inline QColor violet() { return QColor(139, 108, 255); }

inline QColor withAlpha(QColor colour, qreal alpha) {
    colour.setAlphaF(float(alpha));
    return colour;
}

// The application's font at `pixels` (fractions kept), in the given weight.
QFont font(qreal pixels, QFont::Weight weight = QFont::Normal);

}  // namespace Ink
