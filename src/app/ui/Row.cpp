#include "app/ui/Row.hpp"

#include "app/ui/Ink.hpp"
#include "app/ui/Symbol.hpp"
#include "app/ui/Text.hpp"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

Row::Row(Fields fields, QWidget* parent) : QWidget(parent), action_(std::move(fields.action)) {
    const QColor colour = fields.danger ? Ink::fail() : Ink::paper();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    row->addWidget(new IconTile(fields.icon, colour, this));

    // Every text wraps rather than widen the row past its card, whatever the font.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(wrapping(text(fields.title, 14, colour, this)));
    if (fields.detail) texts->addWidget(wrapping(text(*fields.detail, 11.5, Ink::text3(), this)));
    row->addLayout(texts, 1);

    if (fields.value) {
        QLabel* value = wrapping(text(*fields.value, 12.5, Ink::text3(), this));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(value, 0);
    }
    if (fields.trailing) {
        row->addWidget(fields.trailing);
    } else if (action_ && !fields.danger && !fields.value) {
        row->addWidget(new SymbolView("chevron.right", 11, Ink::meta(), this));
        chevron_ = true;
    }
    if (action_) setCursor(Qt::PointingHandCursor);
}

void Row::mousePressEvent(QMouseEvent* event) {
    pressed_ = action_ && event->button() == Qt::LeftButton;
    event->accept();
}

void Row::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (click) action_();
}

IconTile::IconTile(QString icon, QColor colour, QWidget* parent)
    : QWidget(parent), icon_(std::move(icon)), colour_(colour) {
    setFixedSize(28, 28);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Ink::withAlpha(colour_, 0.1));
    painter.drawRoundedRect(QRectF(rect()), 7, 7);
    const qreal side = 12.5;
    Symbol::paint(painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side), icon_, colour_);
}
