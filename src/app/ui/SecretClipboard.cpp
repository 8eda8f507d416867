#include "app/ui/SecretClipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

SecretClipboard::SecretClipboard() {
    expiry_.setSingleShot(true);
    expiry_.setInterval(keepSeconds * 1000);
    QObject::connect(&expiry_, &QTimer::timeout, [this] { clear(); });
}

void SecretClipboard::put(const QString& payload) {
    auto* data = new QMimeData;
    data->setText(payload);
    data->setData("x-kde-passwordManagerHint", "secret");
    QGuiApplication::clipboard()->setMimeData(data);
    payload_ = payload;
    expiry_.start();
}

void SecretClipboard::clear() {
    expiry_.stop();
    if (payload_.isEmpty()) return;
    if (QGuiApplication::clipboard()->text() == payload_) QGuiApplication::clipboard()->clear();
    payload_.clear();
}
