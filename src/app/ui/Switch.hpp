#pragma once
#include "app/ui/Button.hpp"

// An on/off switch tinted lime when on; its label is hidden (its row names it).
class Switch final : public Button {
public:
    explicit Switch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {38, 22}; }
    // A press asks for the other state (clicked) and changes nothing itself: the state is set
    // once what it switches has answered, so that a refusal leaves it as it was, and a screen
    // reader, which reads the state when it comes to the event, says each change once.
    void setPressAsks(bool asks) { pressAsks_ = asks; }

protected:
    void paintFace(QPainter& painter) override;
    QPainterPath ringShape() const override { return capsule(QRectF(rect())); }
    void nextCheckState() override;

private:
    bool pressAsks_ = false;
};
