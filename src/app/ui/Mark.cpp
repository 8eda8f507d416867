#include "app/ui/Mark.hpp"

#include "app/ui/Ink.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace Mark {

namespace {

constexpr double idleOpacity[5] = {0.4, 0.55, 0.7, 0.85, 1.0};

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
        for (int i = 0; i < 5; ++i) {
            painter.save();
            QPainterPath circle;
            circle.addEllipse(QRectF(0.16 + 0.62 * i, 1.4, 15.2, 15.2));
            painter.setClipPath(circle);
            QColor fill = colour;
            fill.setAlphaF(float(running ? 1.0 : idleOpacity[i]));
            painter.fillRect(QRectF(0, 1.4 + 3.26 * i, size, 2.16), fill);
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
