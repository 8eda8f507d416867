#pragma once
#include <QAbstractButton>

// An on/off switch tinted lime when on; its label is hidden.
class Switch final : public QAbstractButton {
public:
    explicit Switch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {38, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};
