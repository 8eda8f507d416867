#pragma once
#include <QString>
#include <QTimer>

// The pairing code on the clipboard: marked secret for clipboard managers and taken off again
// after 60 s, or sooner when asked (the phone joined, the pairing went), each time only while
// the clipboard still holds that code.
class SecretClipboard {
public:
    static constexpr int keepSeconds = 60;

    SecretClipboard();
    void put(const QString& payload);
    void clear();

private:
    QString payload_;
    QTimer expiry_;
};
