#include "app/ui/Page.hpp"

#include "app/ui/Ink.hpp"
#include "app/ui/Pill.hpp"
#include "app/ui/Row.hpp"
#include "app/ui/Symbol.hpp"
#include "core/panel/Model.hpp"

#include <QPainter>
#include <QPointer>
#include <QRadialGradient>
#include <QScrollArea>
#include <QTimer>

namespace Page {

void RedrawLater::request() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, owner_, [this] {
        pending_ = false;
        redraw_();
    });
}

QScrollArea* scrollArea(QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

void paintTopGlow(QPainter& painter, qreal width, qreal frameHeight, qreal radius) {
    QRadialGradient glow(QPointF(width / 2, -0.1 * frameHeight), radius);
    glow.setColorAt(0, Ink::withAlpha(Ink::ember(), 0.28));
    glow.setColorAt(0.5, Ink::withAlpha(Ink::violet(), 0.08));
    glow.setColorAt(1, Qt::transparent);
    painter.fillRect(QRectF(0, 0, width, frameHeight), glow);
}

void redrawOnPublish(PanelContext& context, QObject* page, std::function<void()> redraw) {
    context.model.observe([guard = QPointer<QObject>(page), redraw = std::move(redraw)] {
        if (guard) redraw();
    });
}

QWidget* grantRow(PanelContext& context, const QString& icon, const QString& title, const QString& detail,
                  bool granted, const QString& allow, const std::string& key) {
    QWidget* control;
    if (granted) {
        control = new SymbolView("checkmark.circle.fill", 16, Ink::live());
    } else {
        auto* pill = new Pill(allow, 12, QMargins(10, 4, 10, 4), Pill::Look::outlined);
        QObject::connect(pill, &Pill::clicked, [&context, key] { context.model.core().requestPermission(key); });
        control = pill;
    }
    return new Row({icon, title, detail, {}, false, control, {}});
}

}  // namespace Page
