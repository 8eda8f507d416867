#include "app/ui/Page.hpp"

#include "app/ui/Ink.hpp"
#include "app/ui/Pill.hpp"
#include "app/ui/Row.hpp"
#include "app/ui/Symbol.hpp"
#include "core/panel/Model.hpp"

#include <QAbstractButton>
#include <QPainter>
#include <QPointer>
#include <QRadialGradient>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>

namespace Page {

void RedrawLater::request() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, owner_, [this] {
        pending_ = false;
        redraw_();
    });
}

namespace {

QString key(const QAbstractButton& control) {
    if (!control.objectName().isEmpty()) return control.objectName();
    return name(control) + '\n' + control.accessibleDescription();
}

}  // namespace

void KeptFocus::leave(QWidget* part) {
    QWidget* focused = part->window()->focusWidget();
    auto* control = qobject_cast<QAbstractButton*>(focused);
    const auto all = control && part->isAncestorOf(control) ? controls(part) : std::vector<QAbstractButton*>{};
    const auto at = std::find(all.begin(), all.end(), control);
    if (at != all.end()) {
        kept_ = true;
        parked_ = nullptr;
        key_ = key(*control);
        index_ = std::size_t(at - all.begin());
    } else if (!parked_ || focused != parked_) {
        kept_ = false;  // the keyboard is elsewhere
        parked_ = nullptr;
    }
}

void KeptFocus::restore(QWidget* part, QWidget* parking) {
    if (!kept_) return;
    parked_ = nullptr;
    for (QAbstractButton* control : part->findChildren<QAbstractButton*>()) {
        if (key(*control) != key_ || !control->isVisibleTo(part)) continue;
        if (control->isEnabled()) return control->setFocus(Qt::OtherFocusReason);
        parked_ = parking;
        return parking->setFocus(Qt::OtherFocusReason);
    }
    const auto all = controls(part);
    if (!all.empty()) all[std::min(index_, all.size() - 1)]->setFocus(Qt::OtherFocusReason);
    else parking->setFocus(Qt::OtherFocusReason);
    kept_ = false;
}

std::vector<QAbstractButton*> controls(QWidget* part) {
    std::vector<QAbstractButton*> found;
    for (QWidget* each = part->nextInFocusChain(); each && each != part; each = each->nextInFocusChain()) {
        auto* control = qobject_cast<QAbstractButton*>(each);
        if (control && part->isAncestorOf(control) && (control->focusPolicy() & Qt::TabFocus) &&
            control->isVisibleTo(part) && control->isEnabled())
            found.push_back(control);
    }
    return found;
}

QString name(const QAbstractButton& control) {
    return control.accessibleName().isEmpty() ? control.text() : control.accessibleName();
}

QScrollArea* scrollArea(QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFocusPolicy(Qt::NoFocus);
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
