#include "app/ui/LiveDot.hpp"

#include "app/ui/Ink.hpp"

#include "app/ui/Motion.hpp"

#include <QPainter>

#include <cmath>

namespace {

constexpr double halfCycle = 0.9;
constexpr qreal dimOpacity = 0.35;

}  // namespace

LiveDot::LiveDot(qreal size, QWidget* parent)
    : QWidget(parent), size_(size), opacity_(dimOpacity), timer_(*this, 33, [this](double seconds) { showAt(seconds); }) {
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

qreal LiveDot::opacityAt(double seconds) {
    return dimOpacity + (1.0 - dimOpacity) * Motion::backAndForth(seconds, halfCycle);
}

void LiveDot::showAt(double seconds) {
    opacity_ = opacityAt(seconds);
    update();
}

void LiveDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Ink::withAlpha(Ink::live(), opacity_));
    painter.drawEllipse(QRectF((width() - size_) / 2, (height() - size_) / 2, size_, size_));
}
