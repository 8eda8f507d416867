#include "app/ui/Symbol.hpp"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QStandardPaths>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace Symbol {

namespace {

const QHash<QString, QString>& table() {
    static const QHash<QString, QString> names{
        {"chevron.right", "actions/go-next-symbolic"},
        {"arrow.left", "actions/go-previous-symbolic"},
        {"iphone", "devices/phone-apple-iphone-symbolic"},
        {"link", "actions/insert-link-symbolic"},
        {"qrcode", "actions/view-grid-symbolic"},
        {"gearshape", "emblems/emblem-system-symbolic"},
        {"sparkles.rectangle.stack", "places/start-here-symbolic"},
        {"arrow.down.circle", "actions/go-down-symbolic"},
        {"power", "actions/system-shutdown-symbolic"},
        {"internaldrive", "devices/drive-harddisk-symbolic"},
        {"lock", "status/changes-prevent-symbolic"},
        {"sparkles", "status/starred-symbolic"},
        {"accessibility", "legacy/preferences-desktop-accessibility-symbolic"},
        {"keyboard", "devices/input-keyboard-symbolic"},
        {"camera.viewfinder", "devices/camera-photo-symbolic"},
        {"arrow.clockwise", "actions/view-refresh-symbolic"},
        {"clock.arrow.circlepath", "actions/document-open-recent-symbolic"},
        {"info.circle", "status/dialog-information-symbolic"},
        {"hand.raised", "legacy/preferences-system-privacy-symbolic"},
        {"checkmark.circle.fill", "emblems/emblem-ok-symbolic"},
        {"laptopcomputer", "devices/computer-symbolic"},
    };
    return names;
}

}  // namespace

QString file(const QString& name) {
    const auto found = table().find(name);
    if (found == table().end()) return {};
    return QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                  "icons/Adwaita/scalable/" + *found + ".svg");
}

// A crescent in `box`: the theme has the moon only filled, and keep awake's two states must not
// look alike.
QPainterPath crescent(const QRectF& box) {
    const qreal side = std::min(box.width(), box.height());
    QPainterPath disc, bite;
    disc.addEllipse(box.center(), side * 0.42, side * 0.42);
    bite.addEllipse(box.center() + QPointF(side * 0.24, -side * 0.2), side * 0.34, side * 0.34);
    return disc.subtracted(bite);
}

void paint(QPainter& painter, const QRectF& box, const QString& name, const QColor& colour) {
    if (name == "moon" || name == "moon.fill") {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        if (name == "moon.fill") painter.fillPath(crescent(box), colour);
        else painter.strokePath(crescent(box), QPen(colour, std::min(box.width(), box.height()) * 0.1));
        painter.restore();
        return;
    }
    const QString path = file(name);
    if (path.isEmpty()) return;
    QSvgRenderer svg(path);
    if (!svg.isValid()) return;
    const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QImage image(int(std::ceil(box.width() * scale)), int(std::ceil(box.height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter inner(&image);
        inner.setRenderHint(QPainter::Antialiasing);
        svg.render(&inner, QRectF(QPointF(0, 0), image.size()));
        inner.setCompositionMode(QPainter::CompositionMode_SourceIn);
        inner.fillRect(image.rect(), colour);
    }
    image.setDevicePixelRatio(scale);
    painter.drawImage(box.topLeft(), image);
}

}  // namespace Symbol

SymbolView::SymbolView(QString name, qreal pixels, QColor colour, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), pixels_(pixels), colour_(colour) {
    const int side = int(std::ceil(pixels));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setColour(const QColor& colour) {
    colour_ = colour;
    update();
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF box((width() - pixels_) / 2, (height() - pixels_) / 2, pixels_, pixels_);
    Symbol::paint(painter, box, name_, colour_);
}
