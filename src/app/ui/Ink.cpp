#include "app/ui/Ink.hpp"

#include <QGuiApplication>

namespace Ink {

QFont font(qreal pixels, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    // Points at the 96 dpi that Qt takes for one device-independent pixel per pixel.
    font.setPointSizeF(pixels * 72.0 / 96.0);
    font.setWeight(weight);
    return font;
}

}  // namespace Ink
