#pragma once
#include <QColor>
#include <QString>
#include <QWidget>

class QPainter;

// The pages name their icons as the original did ("moon", "iphone", ...); one table maps each
// to an Adwaita symbolic icon, drawn with QtSvg and tinted, but for "moon" and "moon.fill",
// drawn here as an outlined and a filled crescent. An unmapped name draws nothing.
namespace Symbol {

// The icon file of a name, empty when unmapped, drawn here or not installed.
QString file(const QString& name);
void paint(QPainter& painter, const QRectF& box, const QString& name, const QColor& colour);

}  // namespace Symbol

// One symbol, `pixels` square, in one colour.
class SymbolView final : public QWidget {
public:
    SymbolView(QString name, qreal pixels, QColor colour, QWidget* parent = nullptr);
    void setColour(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    qreal pixels_;
    QColor colour_;
};
