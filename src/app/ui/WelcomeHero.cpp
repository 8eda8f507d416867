#include "app/ui/WelcomeHero.hpp"

#include "app/ui/Button.hpp"
#include "app/ui/Glow.hpp"
#include "app/ui/Heading.hpp"
#include "app/ui/Ink.hpp"
#include "app/ui/Motion.hpp"
#include "app/ui/Symbol.hpp"

#include <QConicalGradient>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

const QColor teal(79, 163, 184);

constexpr qreal orbSide = 150;
constexpr qreal ringSide = 148;
constexpr qreal coreSide = 120;
constexpr qreal titleGap = 34;
constexpr qreal buttonWidth = 220;
constexpr qreal buttonHeight = 46;
constexpr qreal buttonBottom = 64;
constexpr double arcFraction = 0.22;

double lerp(double from, double to, double progress) {
    return from + (to - from) * progress;
}

double clamp01(double value) {
    return std::clamp(value, 0.0, 1.0);
}

QPainterPath circle(QPointF centre, qreal diameter) {
    QPainterPath path;
    path.addEllipse(centre, diameter / 2, diameter / 2);
    return path;
}

// The ring's bright arc: the first 0.22 of the circle, clockwise from three o'clock.
QPainterPath arc(QPointF centre) {
    const QRectF box(centre - QPointF(ringSide / 2, ringSide / 2), QSizeF(ringSide, ringSide));
    QPainterPath path;
    path.arcMoveTo(box, 0);
    path.arcTo(box, 0, -360 * arcFraction);
    return QPainterPathStroker(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap)).createStroke(path);
}

QPainterPath capsule(const QRectF& box) {
    QPainterPath path;
    path.addRoundedRect(box, box.height() / 2, box.height() / 2);
    return path;
}

qreal titleHeight() {
    return QFontMetricsF(Ink::font(34)).height();
}

// The column: flexible space, the orb, the title, flexible space, the button and 64 below.
qreal topSpace() {
    const qreal fixed = orbSide + titleGap + titleHeight() + buttonHeight + buttonBottom;
    return (WelcomeHero::height - fixed) / 2;
}

QPointF orbCentre() {
    return {WelcomeHero::width / 2.0, topSpace() + orbSide / 2};
}

// "Get started" to the keyboard and to assistive technologies. The hero draws it, as it moves
// with the entrance and the pointer, and takes the pointer's clicks itself; its ring lies around
// the capsule, where the screen has room.
class StartButton final : public Button {
public:
    static constexpr int ringGap = 4;

    explicit StartButton(QWidget* parent) : Button(parent) {
        setText("Get started");
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintFace(QPainter&) override {}
    QPainterPath ringShape() const override { return Button::capsule(QRectF(rect())); }
};

}  // namespace

WelcomeHero::WelcomeHero(std::function<void()> start, QWidget* parent) : QWidget(parent), start_(std::move(start)) {
    setFixedSize(width, height);
    // The name the hero draws is the page's heading; "Get started" comes after it.
    Heading::drawnByPage("Vazezi Ruvuru", this)->setGeometry(titleRect().toRect());
    auto* button = new StartButton(this);
    const int gap = StartButton::ringGap;
    button->setGeometry(buttonRect().toRect().adjusted(-gap, -gap, gap, gap));
    QObject::connect(button, &QAbstractButton::clicked, this, [this] { press(); });
    setMouseTracking(true);
    timer_.setInterval(16);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { update(); });
}

QRectF WelcomeHero::titleRect() const {
    return {0, topSpace() + orbSide + titleGap, width, titleHeight()};
}

QRectF WelcomeHero::buttonRect() const {
    return {(width - buttonWidth) / 2, height - buttonBottom - buttonHeight, buttonWidth, buttonHeight};
}

void WelcomeHero::makeLayers(qreal scale) {
    if (layers_.scale == scale) return;
    layers_.scale = scale;
    const QPointF origin(0, 0);
    const QPainterPath ember = circle(origin, 420), violet = circle(origin, 380), glow = circle(origin, orbSide);
    layers_.emberHaze = Glow::blurred(ember, Ink::withAlpha(Ink::ember(), 0.32), 100, scale);
    layers_.emberAt = Glow::origin(ember, 100);
    layers_.violetHaze = Glow::blurred(violet, Ink::withAlpha(Ink::violet(), 0.28), 100, scale);
    layers_.violetAt = Glow::origin(violet, 100);
    layers_.orbGlow = Glow::blurred(glow, Ink::withAlpha(Ink::ember(), 0.45), 36, scale);
    layers_.orbGlowAt = Glow::origin(glow, 36);
    const QPainterPath head = arc(origin);
    layers_.arcGlow = Glow::blurred(head, Ink::withAlpha(Ink::paper(), 0.8), 6, scale);
    layers_.arcGlowAt = Glow::origin(head, 6);
    const QPainterPath button = capsule(QRectF(-buttonWidth / 2, -buttonHeight / 2, buttonWidth, buttonHeight));
    layers_.buttonGlowSoft = Glow::blurred(button, Ink::ember(), 12, scale);
    layers_.buttonGlowSoftAt = Glow::origin(button, 12);
    layers_.buttonGlowWide = Glow::blurred(button, Ink::ember(), 22, scale);
    layers_.buttonGlowWideAt = Glow::origin(button, 22);
}

double WelcomeHero::now() const {
    return pausedAt_ + (clock_.isValid() ? clock_.elapsed() / 1000.0 : 0.0);
}

void WelcomeHero::paintEvent(QPaintEvent*) {
    ++paints_;
    QPainter painter(this);
    paintAt(painter, now());
}

void WelcomeHero::paintAt(QPainter& painter, double t) {
    const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    makeLayers(scale);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(QRectF(0, 0, width, height), Ink::ink());

    // The hazes drift from the start: their cycles begin on the next turn of the loop.
    const QPointF centre(width / 2.0, height / 2.0);
    const double ember = Motion::backAndForth(t, 9), violet = Motion::backAndForth(t, 11);
    painter.drawImage(centre + QPointF(lerp(-30, 50, ember), lerp(-100, -150, ember)) + layers_.emberAt,
                      layers_.emberHaze);
    painter.drawImage(centre + QPointF(lerp(30, -60, violet), lerp(-90, -40, violet)) + layers_.violetAt,
                      layers_.violetHaze);

    paintOrb(painter, t);

    const double title = Motion::easeOut(clamp01((t - 0.4) / 0.8));
    painter.save();
    painter.setOpacity(title);
    painter.setFont(Ink::font(34));
    painter.setPen(Ink::paper());
    const QRectF titleBox = titleRect().translated(0, 12 * (1 - title));
    painter.drawText(titleBox, Qt::AlignHCenter | Qt::AlignTop, "Vazezi Ruvuru");
    painter.restore();

    paintButton(painter, t);
}

void WelcomeHero::paintOrb(QPainter& painter, double t) {
    const double entrance = Motion::spring(t, 1.0, 0.8);
    const double pulse = Motion::backAndForth(t, 3.2);
    const double bob = Motion::backAndForth(t, 4);
    painter.save();
    painter.setOpacity(clamp01(entrance));
    painter.translate(orbCentre() + QPointF(0, lerp(5, -5, bob)));
    const qreal orbScale = lerp(0.7, 1.0, entrance);
    painter.scale(orbScale, orbScale);

    painter.save();
    const qreal glowScale = lerp(0.95, 1.15, pulse);
    painter.scale(glowScale, glowScale);
    painter.drawImage(layers_.orbGlowAt, layers_.orbGlow);
    painter.restore();

    // One steady turn every 8 s.
    painter.save();
    painter.rotate(std::fmod(t, 8.0) / 8.0 * 360.0);
    // Qt's conical gradient runs counter-clockwise; the ring's colours run clockwise.
    QConicalGradient ring(QPointF(0, 0), 0);
    ring.setColorAt(0, Ink::ember());
    ring.setColorAt(1 / 3.0, teal);
    ring.setColorAt(2 / 3.0, Ink::violet());
    ring.setColorAt(1, Ink::ember());
    painter.setOpacity(painter.opacity() * 0.6);
    painter.setPen(QPen(QBrush(ring), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(0, 0), ringSide / 2, ringSide / 2);
    painter.setOpacity(painter.opacity() / 0.6);
    painter.drawImage(layers_.arcGlowAt, layers_.arcGlow);
    QConicalGradient head(QPointF(0, 0), 0);
    head.setColorAt(0, Ink::paper());
    head.setColorAt(1 - arcFraction * 79.0 / 79.2, Ink::paper());
    head.setColorAt(0.999, Qt::transparent);
    painter.fillPath(arc(QPointF(0, 0)), head);
    painter.restore();

    const qreal coreScale = lerp(0.98, 1.03, pulse);
    painter.scale(coreScale, coreScale);
    const QRectF core(-coreSide / 2, -coreSide / 2, coreSide, coreSide);
    QLinearGradient fill(core.topLeft(), core.bottomRight());
    fill.setColorAt(0, Ink::ember());
    fill.setColorAt(1, Ink::violet());
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(core);
    QLinearGradient shine(core.topLeft(), core.center());
    shine.setColorAt(0, Ink::withAlpha(Qt::white, 0.35));
    shine.setColorAt(1, Qt::transparent);
    painter.setBrush(shine);
    painter.drawEllipse(core);
    Symbol::paint(painter, QRectF(-21, -21, 42, 42), "laptopcomputer", Ink::paper());
    painter.restore();
}

void WelcomeHero::paintButton(QPainter& painter, double t) {
    const double entrance = Motion::easeOut(clamp01((t - 0.7) / 0.8));
    const double hover = hoverAt(t);
    const QRectF box = buttonRect();
    painter.save();
    painter.setOpacity(entrance);
    painter.translate(box.center() + QPointF(0, 12 * (1 - entrance)));
    const qreal grow = lerp(1.0, 1.03, hover);
    painter.scale(grow, grow);
    painter.save();
    painter.setOpacity(entrance * lerp(0.2, 0, hover));
    painter.drawImage(layers_.buttonGlowSoftAt, layers_.buttonGlowSoft);
    painter.setOpacity(entrance * lerp(0, 0.5, hover));
    painter.drawImage(layers_.buttonGlowWideAt, layers_.buttonGlowWide);
    painter.restore();
    const QRectF face(-buttonWidth / 2, -buttonHeight / 2, buttonWidth, buttonHeight);
    painter.fillPath(capsule(face), Ink::paper());
    painter.setFont(Ink::font(15, QFont::Medium));
    painter.setPen(Ink::ink());
    painter.drawText(face, Qt::AlignCenter, "Get started");
    painter.restore();
}

// The glow and scale follow the pointer over 0.2 s, from wherever they were.
double WelcomeHero::hoverAt(double t) const {
    const double target = hover_ ? 1 : 0;
    if (hoverChangedAt_ < 0) return target;
    return lerp(hoverFrom_, target, Motion::easeOut(clamp01((t - hoverChangedAt_) / 0.2)));
}

void WelcomeHero::setHover(bool hover) {
    if (hover == hover_) return;
    const double t = now();
    hoverFrom_ = hoverAt(t);
    hover_ = hover;
    hoverChangedAt_ = t;
    setCursor(hover ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void WelcomeHero::press() {
    if (start_) start_();
}

void WelcomeHero::mouseMoveEvent(QMouseEvent* event) {
    setHover(buttonRect().contains(event->position()));
}

void WelcomeHero::leaveEvent(QEvent*) {
    setHover(false);
}

void WelcomeHero::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && buttonRect().contains(event->position())) press();
}

void WelcomeHero::resume() {
    if (timer_.isActive()) return;
    clock_.start();
    timer_.start();
}

void WelcomeHero::pause() {
    if (!timer_.isActive()) return;
    pausedAt_ = now();
    clock_.invalidate();
    timer_.stop();
}

void WelcomeHero::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    resume();
}

void WelcomeHero::hideEvent(QHideEvent* event) {
    pause();
    QWidget::hideEvent(event);
}
