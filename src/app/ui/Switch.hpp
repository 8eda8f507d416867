#pragma once
#include "app/ui/Button.hpp"

// An on/off switch tinted lime when on; its label is hidden (its row names it).
class Switch final : public Button {
public:
    explicit Switch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {38, 22}; }

protected:
    void paintFace(QPainter& painter) override;
    QPainterPath ringShape() const override { return capsule(QRectF(rect())); }
};
