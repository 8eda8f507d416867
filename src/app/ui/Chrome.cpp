#include "app/ui/Chrome.hpp"

#include "app/ui/Ink.hpp"
#include "app/ui/Symbol.hpp"
#include "app/ui/Text.hpp"

#include <QAbstractButton>
#include <QPainter>

namespace {

class BackArrow final : public QAbstractButton {
public:
    explicit BackArrow(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(24, 40);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const qreal side = 15;
        Symbol::paint(painter, QRectF(0, (height() - side) / 2, side, side), "arrow.left", Ink::paper());
    }
};

}  // namespace

Chrome::Chrome(std::function<void()> back, const QString& title, QWidget* parent) : QWidget(parent) {
    setFixedHeight(40);
    QLabel* caption = text(title, 15, Ink::paper(), this);
    caption->setAlignment(Qt::AlignCenter);
    caption->setGeometry(0, 0, 360, 40);
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (back) {
        auto* arrow = new BackArrow(this);
        arrow->move(18, 0);
        QObject::connect(arrow, &QAbstractButton::clicked, this, [back] { back(); });
        backButton_ = arrow;
    }
}
