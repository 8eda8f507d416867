#include "app/ui/Page.hpp"

#include "app/ui/Button.hpp"
#include "app/ui/Heading.hpp"
#include "app/ui/Ink.hpp"
#include "app/ui/TabOrder.hpp"
#include "core/panel/Model.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QRadialGradient>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <utility>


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

QString key(const QWidget& widget) {
    if (!widget.objectName().isEmpty()) return widget.objectName();
    return name(widget) + '\n' + widget.accessibleDescription();
}

// Heading has no meta-object of its own, so Qt's cast would take any label for one.
Heading* heading(QWidget* part) {
    for (auto* found : part->findChildren<QLabel*>())
        if (auto* title = dynamic_cast<Heading*>(found); title && title->isVisibleTo(part)) return title;
    return nullptr;
}

bool destructive(const QWidget& widget) {
    const auto* button = dynamic_cast<const Button*>(&widget);
    return button && button->destructive();
}

}  // namespace

void KeptFocus::leave(QWidget* part) {
    QWidget* focused = part->window()->focusWidget();
    kept_ = focused && part->isAncestorOf(focused);  // else the keyboard is elsewhere
    if (!kept_) return;
    heading_ = dynamic_cast<Heading*>(focused) != nullptr;
    key_ = key(*focused);
    name_ = name(*focused);
}

void KeptFocus::restore(QWidget* part, QWidget* page) {
    if (!std::exchange(kept_, false)) return;
    if (heading_) return enter(part);
    for (QWidget* each : part->findChildren<QWidget*>()) {
        if (key(*each) != key_ || each->focusPolicy() == Qt::NoFocus || !each->isVisibleTo(part) || !each->isEnabled())
            continue;
        if (destructive(*each) && name(*each) != name_) continue;
        return each->setFocus(Qt::OtherFocusReason);
    }
    // Nothing takes its place. The old part is still there: the forward button and the heading are
    // looked for in the new one.
    auto* next = part->findChild<QAbstractButton*>(forward);
    if (next && next->isVisibleTo(part) && next->isEnabled()) return next->setFocus(Qt::OtherFocusReason);
    if (Heading* title = heading(part)) return title->setFocus(Qt::OtherFocusReason);
    enter(page);
}

void swap(QBoxLayout& layout, QWidget* old, QWidget* next, KeptFocus& kept, QWidget* page, Focus focus) {
    const bool keep = focus == Focus::kept;
    if (old) {
        if (keep) kept.leave(old);
        layout.replaceWidget(old, next);
        TabOrder::takePlace(*old, *next);
    } else {
        layout.insertWidget(layout.count() - 1, next);
    }
    next->show();
    if (keep) kept.restore(next, page);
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

QString name(const QWidget& widget) {
    const auto* control = qobject_cast<const QAbstractButton*>(&widget);
    return widget.accessibleName().isEmpty() && control ? control->text() : widget.accessibleName();
}

namespace {

// Qt's area scrolls the control inside it that had the keyboard last back into view after each
// Tab, also after one that left the area: the area's own watch (below) does all the scrolling.
class PageScroll final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};

}  // namespace

QScrollArea* scrollArea(QWidget* parent) {
    auto* scroll = new PageScroll(parent);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    // Qt would scroll only for a Tab pressed inside the area, not for one that enters it or for a
    // focus given by the page.
    QObject::connect(qApp, &QApplication::focusChanged, scroll, [scroll](QWidget*, QWidget* now) {
        if (!now || !scroll->widget()) return;
        if (scroll->widget()->isAncestorOf(now)) return scroll->ensureWidgetVisible(now);
        // Another page's area, hidden beside this one, stays as it is.
        if (!scroll->isVisible() || now->window() != scroll->window()) return;
        const int middle = now->mapTo(now->window(), QPoint(0, now->height() / 2)).y();
        const int top = scroll->mapTo(scroll->window(), QPoint(0, 0)).y();
        if (middle < top) scroll->verticalScrollBar()->setValue(0);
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

}  // namespace Page
