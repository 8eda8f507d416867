#include "app/ui/DialogAlerts.hpp"

#include <QMessageBox>

void DialogAlerts::show(const std::string& message, const std::string& informative) {
    auto* box = new QMessageBox(QMessageBox::NoIcon, QString(), QString::fromStdString(message), QMessageBox::Ok);
    box->setInformativeText(QString::fromStdString(informative));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    box->raise();
    box->activateWindow();
}
