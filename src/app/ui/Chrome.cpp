#include "app/ui/Chrome.hpp"

#include "app/ui/Button.hpp"
#include "app/ui/Heading.hpp"
#include "app/ui/Ink.hpp"
#include "app/ui/Symbol.hpp"

#include <QPainter>

namespace {

// The arrow sits `inset` px inside the button, so that its focus ring fits around it.
class BackArrow final : public Button {
public:
    static constexpr int inset = 5;
    static constexpr qreal side = 15;

    explicit BackArrow(QWidget* parent) : Button(parent) {
        setFixedSize(int(side) + 2 * inset + 4, 40);
        setAccessibleName("Back");
    }

protected:
    void paintFace(QPainter& painter) override {
        Symbol::paint(painter, QRectF(inset, (height() - side) / 2, side, side), "arrow.left", Ink::paper());
    }
    QPainterPath ringShape() const override {
        QPainterPath ring;
        ring.addRoundedRect(QRectF(inset + side / 2 - 12, height() / 2.0 - 12, 24, 24), 8, 8);
        return ring;
    }
};

}  // namespace

// The arrow comes before the title, as it is read from the left: Tab from the title goes on
// to the page below it.
Chrome::Chrome(std::function<void()> back, const QString& title, QWidget* parent) : QWidget(parent) {
    setFixedHeight(40);
    if (back) {
        auto* arrow = new BackArrow(this);
        arrow->move(18 - BackArrow::inset, 0);
        QObject::connect(arrow, &QAbstractButton::clicked, this, [back] { back(); });
        backButton_ = arrow;
    }
    auto* caption = new Heading(title, 15, Ink::paper(), this);
    caption->setAlignment(Qt::AlignCenter);
    caption->setGeometry(0, 0, 360, 40);
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
}
