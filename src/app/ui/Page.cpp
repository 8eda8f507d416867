#include "app/ui/Page.hpp"

#include "app/ui/AccessibleApplication.hpp"
#include "app/ui/Heading.hpp"
#include "app/ui/Ink.hpp"
#include "app/ui/Pill.hpp"
#include "app/ui/Row.hpp"
#include "app/ui/Symbol.hpp"
#include "core/panel/Model.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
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

// Heading has no meta-object of its own, so Qt's cast would take any label for one.
Heading* heading(QWidget* part) {
    for (auto* found : part->findChildren<QLabel*>())
        if (auto* title = dynamic_cast<Heading*>(found); title && title->isVisibleTo(part)) return title;
    return nullptr;
}

}  // namespace

void KeptFocus::leave(QWidget* part) {
    QWidget* focused = part->window()->focusWidget();
    auto* control = qobject_cast<QAbstractButton*>(focused);
    const auto all = control && part->isAncestorOf(control) ? controls(part) : std::vector<QAbstractButton*>{};
    const auto at = std::find(all.begin(), all.end(), control);
    heading_ = focused && part->isAncestorOf(focused) && dynamic_cast<Heading*>(focused);
    if (heading_) {
        kept_ = true;
        parked_ = nullptr;
    } else if (at != all.end()) {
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
    if (heading_) {
        kept_ = false;
        return enter(part);
    }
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

void swap(QBoxLayout& layout, QWidget* old, QWidget* next, KeptFocus& kept, QWidget* parking, Focus focus) {
    const bool keep = focus == Focus::kept;
    if (old) {
        if (keep) kept.leave(old);
        layout.replaceWidget(old, next);
    } else {
        layout.insertWidget(layout.count() - 1, next);
    }
    next->show();
    if (keep) kept.restore(next, parking);
    else enter(next);
    if (old) {
        old->hide();
        old->deleteLater();
    }
}

void enter(QWidget* page) {
    if (Heading* title = heading(page)) return title->setFocus(Qt::OtherFocusReason);
    const auto all = controls(page);
    if (!all.empty()) all.front()->setFocus(Qt::OtherFocusReason);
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
    // Qt scrolls only for a Tab pressed inside the area, not for one that enters it or for a
    // focus given by the page.
    QObject::connect(qApp, &QApplication::focusChanged, scroll, [scroll](QWidget*, QWidget* now) {
        if (now && scroll->widget() && scroll->widget()->isAncestorOf(now)) scroll->ensureWidgetVisible(now);
    });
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
        if (!guard) return false;
        redraw();
        return true;
    });
}

QWidget* grantRow(PanelContext& context, const QString& icon, const QString& title, const QString& detail,
                  bool granted, const QString& allow, const std::string& key) {
    QWidget* control;
    if (granted) {
        control = new SymbolView("checkmark.circle.fill", 16, Ink::live());
        AccessibleApplication::present(*control, QAccessible::Graphic, title + ": allowed");
    } else {
        auto* pill = new Pill(allow, 12, QMargins(10, 4, 10, 4), Pill::Look::outlined);
        QObject::connect(pill, &Pill::clicked, [&context, key] { context.model.core().requestPermission(key); });
        control = pill;
    }
    return new Row({icon, title, detail, {}, false, control, {}});
}

}  // namespace Page
