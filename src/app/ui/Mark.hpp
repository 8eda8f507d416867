#pragma once
#include "app/ui/MarkShape.hpp"

#include <QIcon>
#include <QImage>

// The tray's mark: a circle cut into five slanted bars in violet, the upper bars faded while
// idle, all of them full while an agent works. 18 x 18 device-independent pixels. A tray may
// put it on a dark or a light panel and the tray has no template images, so no bar fades into
// transparency: the faded bars turn towards a grey as bright as the violet, and every bar keeps
// 3:1 or more against dark and light panels alike.
namespace Mark {

inline constexpr int size = MarkShape::size;

QImage image(bool running, qreal scale);
// Where bar `i` (0 to 4, top to bottom) is widest, in the mark's own units.
QPointF barCentre(int i);
// What a tray host lays over the mark while an agent works: a lime dot ringed in black at the
// top-right corner, on a transparent square of the mark's size.
QImage workingDot(qreal scale);
// Both scales, 1x and 2x.
QIcon icon(bool running);

}  // namespace Mark
