#include "app/ui/Glow.hpp"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Glow {

namespace {

// One box pass of half-width `r` along rows (or columns) of premultiplied ARGB.
void boxPass(QImage& image, int r, bool horizontal) {
    if (r <= 0) return;
    const int w = image.width(), h = image.height();
    const int lines = horizontal ? h : w, length = horizontal ? w : h;
    std::vector<int> sum(4);
    std::vector<QRgb> line(length);
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> QRgb& {
            return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(l))[i]
                              : reinterpret_cast<QRgb*>(image.scanLine(i))[l];
        };
        for (int i = 0; i < length; ++i) line[i] = at(i);
        std::fill(sum.begin(), sum.end(), 0);
        auto add = [&](int i, int sign) {
            if (i < 0 || i >= length) return;
            const QRgb p = line[i];
            sum[0] += sign * qAlpha(p), sum[1] += sign * qRed(p), sum[2] += sign * qGreen(p), sum[3] += sign * qBlue(p);
        };
        for (int i = -r; i < r; ++i) add(i, 1);
        const int width = 2 * r + 1;
        for (int i = 0; i < length; ++i) {
            add(i + r, 1);
            at(i) = qRgba(sum[1] / width, sum[2] / width, sum[3] / width, sum[0] / width);
            add(i - r, -1);
        }
    }
}

qreal margin(qreal radius) {
    return std::ceil(radius * 1.5);
}

}  // namespace

QPointF origin(const QPainterPath& shape, qreal radius) {
    const qreal m = margin(radius);
    return shape.boundingRect().topLeft() - QPointF(m, m);
}

QImage blurred(const QPainterPath& shape, const QColor& colour, qreal radius, qreal scale) {
    const qreal m = margin(radius);
    const QRectF bounds = shape.boundingRect().adjusted(-m, -m, m, m);
    QImage image(int(std::ceil(bounds.width() * scale)), int(std::ceil(bounds.height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        painter.translate(-bounds.topLeft());
        painter.fillPath(shape, colour);
    }
    // Three box passes of this width approximate a Gaussian of sigma = radius / 2.
    const double sigma = radius / 2 * scale;
    const int box = int(std::lround((std::sqrt(12 * sigma * sigma / 3 + 1) - 1) / 2));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(image, box, true);
        boxPass(image, box, false);
    }
    image.setDevicePixelRatio(scale);
    return image;
}

}  // namespace Glow
