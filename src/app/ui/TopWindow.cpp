#include "app/ui/TopWindow.hpp"

#include "app/ui/AccessibleApplication.hpp"
#include "app/ui/Ink.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace TopWindow {

void name(QWidget& window) {
    AccessibleApplication::present(window, QAccessible::Window, "Vazezi Ruvuru");
}

void dress(QWidget& window, QSize size) {
    name(window);
    window.setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window.setFixedSize(size);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Ink::ink());
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
}

void centre(QWidget& window) {
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
}

void bringForward(QWidget& window) {
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace TopWindow
