#pragma once
#include <QColor>
#include <QIcon>
#include <QImage>

// The tray's mark: a circle cut into five slanted bars, faded from the bottom bar up while
// idle, opaque while an agent works. Drawn in the given colour (the tray has no template
// images), 18 x 18 device-independent pixels.
namespace Mark {

inline constexpr int size = 18;

QImage image(bool running, const QColor& colour, qreal scale);
// Both scales, 1x and 2x.
QIcon icon(bool running, const QColor& colour);

}  // namespace Mark
