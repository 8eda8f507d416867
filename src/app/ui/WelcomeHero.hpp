#pragma once
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <functional>

// The first-run window's welcome: two drifting hazes, a glowing orb with a turning ring, the
// name and "Get started". Every frame is painted from the time since the screen came on, so any
// instant can be drawn; blurs and glows are made once per pixel ratio and only composited.
// It animates only while visible (its window hides it while minimised).
class WelcomeHero final : public QWidget {
public:
    static constexpr int width = 520;
    static constexpr int height = 620;

    explicit WelcomeHero(std::function<void()> start, QWidget* parent = nullptr);

    // Paints the screen as it is `seconds` after it came on.
    void paintAt(QPainter& painter, double seconds);
    // Runs the start action, as the button and Return do.
    void press();
    bool animating() const { return timer_.isActive(); }
    int paints() const { return paints_; }
    // Where the name is once it has come in, and the button.
    QRectF titleRect() const;
    QRectF buttonRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Layers {
        qreal scale = 0;
        QImage emberHaze, violetHaze, orbGlow, arcGlow, buttonGlowSoft, buttonGlowWide;
        QPointF emberAt, violetAt, orbGlowAt, arcGlowAt, buttonGlowSoftAt, buttonGlowWideAt;
    };
    void makeLayers(qreal scale);
    double now() const;
    void resume();
    void pause();
    void setHover(bool hover);
    double hoverAt(double seconds) const;
    void paintOrb(QPainter& painter, double seconds);
    void paintButton(QPainter& painter, double seconds);

    std::function<void()> start_;
    Layers layers_;
    QTimer timer_;
    QElapsedTimer clock_;
    double pausedAt_ = 0;  // seconds shown before the last pause
    bool hover_ = false;
    double hoverFrom_ = 0;
    double hoverChangedAt_ = -1;
    int paints_ = 0;
};
