#pragma once
#include "app/ui/MarkShape.hpp"

#include <QColor>
#include <QIcon>
#include <QImage>

// The tray's mark: a circle cut into five slanted bars, faded from the bottom bar up while
// idle, opaque while an agent works. Drawn in the given colour (the tray has no template
// images), 18 x 18 device-independent pixels.
namespace Mark {

inline constexpr int size = MarkShape::size;

QImage image(bool running, const QColor& colour, qreal scale);
// The colour of the tray's pixmaps: 3:1 or more against dark and light panels alike, where the
// palette's text colour can all but vanish on a panel of the other kind.
QColor trayColour();
// What a tray host lays over the mark while an agent works: a lime dot ringed in black at the
// top-right corner, on a transparent square of the mark's size.
QImage workingDot(qreal scale);
// Both scales, 1x and 2x.
QIcon icon(bool running, const QColor& colour);

}  // namespace Mark
