#include "app/ui/Mark.hpp"

#include "app/ui/Ink.hpp"
#include "app/ui/MarkShape.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace Mark {

namespace {

constexpr double idleOpacity[MarkShape::bars] = {0.4, 0.55, 0.7, 0.85, 1.0};

// A transparent square of the mark's size at `scale`, drawn in by `draw` in its own units.
QImage drawn(qreal scale, const std::function<void(QPainter&)>& draw) {
    const int pixels = int(size * scale + 0.5);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return image;
}

}  // namespace

QImage image(bool running, const QColor& colour, qreal scale) {
    return drawn(scale, [&](QPainter& painter) {
        painter.setPen(Qt::NoPen);
        using namespace MarkShape;
        for (int i = 0; i < bars; ++i) {
            painter.save();
            QPainterPath circle;
            circle.addEllipse(QRectF(circleLeft(i), circleTop, diameter, diameter));
            painter.setClipPath(circle);
            QColor fill = colour;
            fill.setAlphaF(float(running ? 1.0 : idleOpacity[i]));
            painter.fillRect(QRectF(0, barTop(i), size, barHeight), fill);
            painter.restore();
        }
    });
}

QColor trayColour() {
    return Ink::violet();
}

QImage workingDot(qreal scale) {
    return drawn(scale, [](QPainter& painter) {
        painter.setPen(QPen(Ink::ink(), 1.2));
        painter.setBrush(Ink::live());
        painter.drawEllipse(QRectF(size - 7.6, 0.6, 7, 7));
    });
}

QIcon icon(bool running, const QColor& colour) {
    QIcon icon;
    for (qreal scale : {1.0, 2.0}) icon.addPixmap(QPixmap::fromImage(image(running, colour, scale)));
    return icon;
}

}  // namespace Mark
