#include "app/ui/Spinner.hpp"

#include "app/ui/Ink.hpp"

#include <QPainter>

#include <cmath>

namespace {

constexpr int spokes = 12;

// The spoke drawn brightest `seconds` after it came on screen, 0 to 11 clockwise from the top.
int headAt(double seconds) {
    return int(std::floor(seconds * spokes)) % spokes;
}

}  // namespace

Spinner::Spinner(int size, QWidget* parent)
    : QWidget(parent), timer_(*this, 1000 / spokes, [this](double seconds) {
          seconds_ = seconds;
          update();
      }) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = width() / 2.0;
    painter.translate(radius, radius);
    const int head = headAt(seconds_);
    for (int i = 0; i < spokes; ++i) {
        // The head is brightest; the spokes behind it fade.
        const int behind = (head - i + spokes) % spokes;
        painter.setPen(QPen(Ink::withAlpha(Ink::text3(), 1.0 - 0.75 * behind / (spokes - 1)), radius * 0.2, Qt::SolidLine,
                            Qt::RoundCap));
        const qreal angle = i * 2 * M_PI / spokes;
        const QPointF direction(std::sin(angle), -std::cos(angle));
        painter.drawLine(direction * radius * 0.45, direction * radius * 0.85);
    }
}
