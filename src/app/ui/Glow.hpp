#pragma once
#include <QColor>
#include <QImage>
#include <QPainterPath>

// Soft shapes drawn once into images, so that a frame only composites them.
namespace Glow {

// `shape` filled with `colour` and blurred by `radius` (a Gaussian of sigma radius / 2, as
// three box passes), at `scale` pixels per unit. The image is centred on the shape's bounds
// with room for the blur; draw it at `origin(shape, radius)`.
QImage blurred(const QPainterPath& shape, const QColor& colour, qreal radius, qreal scale);
QPointF origin(const QPainterPath& shape, qreal radius);

}  // namespace Glow
