#include "app/ui/DialogAlerts.hpp"

#include "app/ui/Ink.hpp"
#include "app/ui/Pill.hpp"
#include "app/ui/Text.hpp"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace {

constexpr int width = 360;

class Alert final : public QDialog {
public:
    Alert() : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return accept();
        QDialog::keyPressEvent(event);
    }
};

}  // namespace

QDialog* DialogAlerts::make(const std::string& message, const std::string& informative) {
    auto* alert = new Alert;
    alert->setWindowTitle("Vazezi Ruvuru");
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QPalette palette = alert->palette();
    palette.setColor(QPalette::Window, Ink::raised());
    alert->setPalette(palette);
    alert->setAutoFillBackground(true);

    auto* column = new QVBoxLayout(alert);
    column->setContentsMargins(22, 20, 22, 18);
    column->setSpacing(8);
    column->addWidget(wrapping(text(q(message), 15, Ink::paper(), alert, QFont::Medium)));
    column->addWidget(wrapping(text(q(informative), 13, Ink::text3(), alert)));
    column->addSpacing(10);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new Pill("OK", 13, QMargins(22, 6, 22, 6), Pill::Look::filled, alert, QFont::Medium);
    QObject::connect(ok, &Pill::clicked, alert, &QDialog::accept);
    buttons->addWidget(ok);
    column->addLayout(buttons);

    alert->setFixedWidth(width);
    alert->setFixedHeight(column->totalHeightForWidth(width));
    return alert;
}

void DialogAlerts::show(const std::string& message, const std::string& informative) {
    QDialog* alert = make(message, informative);
    alert->open();
    alert->raise();
    alert->activateWindow();
}
