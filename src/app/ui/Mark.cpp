#include "app/ui/Mark.hpp"

#include "app/ui/Ink.hpp"
#include "app/ui/MarkShape.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <functional>

namespace Mark {

namespace {

// How much of the violet each bar keeps while idle, top to bottom; the rest is the grey.
constexpr double idleStrength[MarkShape::bars] = {0.4, 0.55, 0.7, 0.85, 1.0};
const QColor grey(128, 128, 140);

// `to` over `from` at `strength`, as painting it at that opacity would give.
QColor mix(const QColor& from, const QColor& to, double strength) {
    const auto channel = [&](int a, int b) { return int(std::lround(a + (b - a) * strength)); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()), channel(from.blue(), to.blue()));
}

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

QImage image(bool running, qreal scale) {
    return drawn(scale, [&](QPainter& painter) {
        painter.setPen(Qt::NoPen);
        using namespace MarkShape;
        for (int i = 0; i < bars; ++i) {
            painter.save();
            QPainterPath circle;
            circle.addEllipse(QRectF(circleLeft(i), circleTop, diameter, diameter));
            painter.setClipPath(circle);
            const QColor fill = mix(grey, Ink::violet(), running ? 1.0 : idleStrength[i]);
            painter.fillRect(QRectF(0, barTop(i), size, barHeight), fill);
            painter.restore();
        }
    });
}

QPointF barCentre(int i) {
    using namespace MarkShape;
    return {circleLeft(i) + diameter / 2, barTop(i) + barHeight / 2};
}

QImage workingDot(qreal scale) {
    return drawn(scale, [](QPainter& painter) {
        painter.setPen(QPen(Ink::ink(), 1.2));
        painter.setBrush(Ink::live());
        painter.drawEllipse(QRectF(size - 7.6, 0.6, 7, 7));
    });
}

QIcon icon(bool running) {
    QIcon icon;
    for (qreal scale : {1.0, 2.0}) icon.addPixmap(QPixmap::fromImage(image(running, scale)));
    return icon;
}

}  // namespace Mark
