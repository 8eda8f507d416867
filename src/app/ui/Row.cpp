#include "app/ui/Row.hpp"

#include "app/ui/Button.hpp"
#include "app/ui/Ink.hpp"
#include "app/ui/Symbol.hpp"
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

QString joined(const std::optional<QString>& first, const std::optional<QString>& second) {
    QStringList parts;
    for (const auto* part : {&first, &second})
        if (*part && !(*part)->isEmpty()) parts << **part;
    return parts.join(", ");
}

}  // namespace

Row::Row(Fields fields, QWidget* parent) : QWidget(parent) {
    QWidget* face = this;
    if (fields.action) {
        auto* button = new RowButton(fields.title, this);
        button->setAccessibleDescription(joined(fields.detail, fields.value));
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
    row->addWidget(new IconTile(fields.icon, colour, face));

    // Every text wraps rather than widen the row past its card, whatever the font.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    title_ = wrapping(text(fields.title, 14, colour, face));
    texts->addWidget(title_);
    if (fields.detail) texts->addWidget(wrapping(text(*fields.detail, 11.5, Ink::text3(), face)));
    row->addLayout(texts, 1);

    if (fields.value) {
        QLabel* value = wrapping(text(*fields.value, 12.5, Ink::text3(), face));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(value, 0);
    }
    if (fields.trailing) {
        // A control without a text of its own (a switch) is the row's; one with a text (a pill),
        // or a mark without a name of its own, is described by the row.
        if (auto* control = qobject_cast<QAbstractButton*>(fields.trailing); control && control->text().isEmpty())
            control->setAccessibleName(fields.title);
        else if (fields.trailing->accessibleName().isEmpty())
            fields.trailing->setAccessibleDescription(fields.title);
        row->addWidget(fields.trailing);
    } else if (button_ && !fields.danger && !fields.value) {
        row->addWidget(new SymbolView("chevron.right", 11, Ink::meta(), face));
        chevron_ = true;
    }
}

QString Row::title() const {
    return title_->text();
}

void Row::setTitle(const QString& title) {
    title_->setText(title);
    if (button_) button_->setText(title);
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
