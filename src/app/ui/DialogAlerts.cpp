#include "app/ui/DialogAlerts.hpp"

#include "app/ui/Ink.hpp"
#include "app/ui/Pill.hpp"
#include "app/ui/Text.hpp"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace {

constexpr int width = 360;

class Alert final : public QDialog {
public:
    explicit Alert(QWidget* panel)
        : QDialog(panel, panel ? Qt::Popup : Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return accept();
        QDialog::keyPressEvent(event);
    }
    // A click outside the alert closes it, as any popup; outside the panel too, it is a click
    // elsewhere, which closes the panel as well.
    void mousePressEvent(QMouseEvent* event) override {
        const QPointer<QWidget> panel = parentWidget();
        QDialog::mousePressEvent(event);
        if (panel && windowType() == Qt::Popup && !panel->geometry().contains(event->globalPosition().toPoint()))
            panel->close();
    }
};

}  // namespace

QDialog* DialogAlerts::make(const std::string& message, const std::string& informative, QWidget* panel) {
    auto* alert = new Alert(panel);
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
    // A popup takes the keyboard only where it was put before it showed; closing, it gives it back
    // to the control that had it in the panel.
    if (panel) ok->setFocus();
    column->addLayout(buttons);

    alert->setFixedWidth(width);
    alert->setFixedHeight(column->totalHeightForWidth(width));
    return alert;
}

void DialogAlerts::show(const std::string& message, const std::string& informative) {
    QWidget* panel = QApplication::activePopupWidget();
    QDialog* alert = make(message, informative, panel);
    if (panel) {
        alert->move(panel->geometry().center() - alert->rect().center());
        return alert->show();
    }
    alert->open();
    alert->raise();
    alert->activateWindow();
}
