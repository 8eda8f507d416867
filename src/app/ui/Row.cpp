#include "app/ui/Row.hpp"

#include "app/ui/Button.hpp"
#include "app/ui/Ink.hpp"
#include "app/ui/Symbol.hpp"
#include "app/ui/TabOrder.hpp"
#include "app/ui/Text.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// A row with an action: the row's whole rectangle, its texts drawn by the labels inside it.
class RowButton final : public Button {
public:
    RowButton(const QString& title, QWidget* parent) : Button(parent) {
        setText(title);
        // As tall as its wrapped texts, as a plain row is; its labels take their colours as on
        // a plain row, not a button's.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        setBackgroundRole(QPalette::Window);
        setForegroundRole(QPalette::WindowText);
    }

protected:
    void paintFace(QPainter&) override {}
};

// Told only when it changes: each change is an event to assistive technologies.
void describe(QWidget& widget, const QString& description) {
    if (widget.accessibleDescription() != description) widget.setAccessibleDescription(description);
}

}  // namespace

Row::Row(Fields fields, QWidget* parent) : QWidget(parent) {
    QWidget* face = this;
    if (fields.action) {
        auto* button = new RowButton(fields.title, this);
        button->setDestructive(fields.danger);
        QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(fields.action)] { action(); });
        auto* whole = new QVBoxLayout(this);
        whole->setContentsMargins(0, 0, 0, 0);
        whole->addWidget(button);
        face = button_ = button;
    }
    const QColor colour = fields.danger ? Ink::fail() : Ink::paper();
    auto* row = new QHBoxLayout(face);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    icon_ = new IconTile(fields.icon, colour, face);
    row->addWidget(icon_);

    // Every text wraps rather than widen the row past its card, whatever the font.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    title_ = wrapping(text(fields.title, 14, colour, face));
    texts->addWidget(title_);
    if (fields.detail) {
        detail_ = wrapping(text(*fields.detail, 11.5, Ink::text3(), face));
        texts->addWidget(detail_);
    }
    row->addLayout(texts, 1);

    if (fields.value) {
        value_ = wrapping(text(*fields.value, 12.5, Ink::text3(), face));
        value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(value_, 0);
    }
    if (fields.trailing) {
        adopt(*fields.trailing);
        row->addWidget(fields.trailing);
        trailing_ = fields.trailing;
    } else if (button_ && !fields.danger && !fields.value) {
        row->addWidget(new SymbolView("chevron.right", 11, Ink::meta(), face));
        chevron_ = true;
    }
    redescribe();
}

// The detail and the value, as a control that stands for the row tells them.
QString Row::description() const {
    QStringList parts;
    for (const QLabel* part : {detail_, value_})
        if (part && !part->text().isEmpty()) parts << part->text();
    return parts.join(", ");
}

// The row's button, or a trailing control without a text of its own, stands for the row.
void Row::redescribe() {
    auto* control = button_ ? button_ : qobject_cast<QAbstractButton*>(trailing_);
    if (control && (control == button_ || control->text().isEmpty())) describe(*control, description());
}

QString Row::title() const {
    return title_->text();
}

void Row::setTitle(const QString& title) {
    title_->setText(title);
    if (button_) button_->setText(title);
}

void Row::setIcon(const QString& icon) {
    icon_->setIcon(icon);
}

void Row::setDetail(const QString& detail) {
    detail_->setText(detail);
    redescribe();
}

void Row::setValue(const QString& value) {
    value_->setText(value);
    redescribe();
}

// The new control goes in before the old one goes: hidden first, the old one would hand the
// keyboard on to whatever follows it. It takes the old one's place in the Tab order too.
void Row::setTrailing(QWidget* trailing) {
    adopt(*trailing);
    trailing_->parentWidget()->layout()->replaceWidget(trailing_, trailing);
    TabOrder::takePlace(*trailing_, *trailing);
    trailing->show();
    if (trailing_->hasFocus()) trailing->setFocus(Qt::OtherFocusReason);
    trailing_->hide();
    trailing_->deleteLater();
    trailing_ = trailing;
    redescribe();
}

// A control without a text of its own (a switch) is the row's, named by its title and described
// by its detail, as a row's button is; one with a text (a pill) is described by the row's title; a
// mark names itself, or is a decoration beside the row's title.
void Row::adopt(QWidget& trailing) {
    auto* control = qobject_cast<QAbstractButton*>(&trailing);
    if (!control) return;
    if (control->text().isEmpty()) control->setAccessibleName(title_->text());
    else describe(*control, title_->text());
}

IconTile::IconTile(QString icon, QColor colour, QWidget* parent)
    : QWidget(parent), icon_(std::move(icon)), colour_(colour) {
    setFixedSize(28, 28);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconTile::setIcon(const QString& icon) {
    icon_ = icon;
    update();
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
