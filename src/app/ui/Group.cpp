#include "app/ui/Group.hpp"

#include "app/ui/Hairline.hpp"
#include "app/ui/Ink.hpp"
#include "app/ui/Text.hpp"

#include <QPainter>
#include <QVBoxLayout>

namespace {

class Card final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Ink::raised());
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

}  // namespace

// Made in the order they are drawn, which is the order assistive technologies read them in.
Group::Group(const QString& title, const std::optional<QString>& note, QWidget* parent) : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(18, 0, 18, 22);
    stack->setSpacing(8);
    if (!title.isEmpty()) {
        QLabel* caption = label(title, 10.5, QColor(191, 191, 191), this);
        caption->setContentsMargins(4, 0, 0, 0);
        stack->addWidget(caption);
    }
    card_ = new Card(this);
    rows_ = new QVBoxLayout(card_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    stack->addWidget(card_);
    note_ = wrapping(text({}, 11, Ink::dim(), this));
    note_->setContentsMargins(4, 0, 4, 0);
    // An empty note keeps the height of its line.
    note_->setMinimumHeight(note_->fontMetrics().height());
    stack->addWidget(note_);
    failure_ = wrapping(text({}, 11, Ink::fail(), this));
    failure_->setContentsMargins(4, 0, 4, 0);
    stack->addWidget(failure_);
    setNote(note);
    setFailure(std::nullopt);
}

void Group::setNote(const std::optional<QString>& note) {
    note_->setText(note.value_or(QString()));
    note_->setVisible(note.has_value());
}

void Group::setFailure(const std::optional<QString>& failure) {
    failure_->setText(failure.value_or(QString()));
    failure_->setVisible(failure.has_value());
}

void Group::add(QWidget* item) {
    if (rows_->count() > 0) rows_->addWidget(new Hairline(50, card_));
    rows_->addWidget(item);
}

void Group::setShown(QWidget* item, bool shown) {
    const int at = rows_->indexOf(item);
    if (at > 0) rows_->itemAt(at - 1)->widget()->setVisible(shown);
    item->setVisible(shown);
}
