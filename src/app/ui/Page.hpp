#pragma once
#include "app/ui/PanelContext.hpp"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QAbstractButton;
class QBoxLayout;
class QObject;
class QPainter;
class QScrollArea;
class QWidget;

// What the panel's pages and the first-run window share.
namespace Page {

// Many requests, one redraw on the next turn of the loop (the model publishes field by field).
class RedrawLater {
public:
    RedrawLater(QObject* owner, std::function<void()> redraw) : owner_(owner), redraw_(std::move(redraw)) {}
    void request();

private:
    QObject* owner_;
    std::function<void()> redraw_;
    bool pending_ = false;
};

// Where the keyboard is inside a part of a page that is built anew: the same control (by its
// object name when it has one, a place whose text changes; else by name and description) has it
// again in the new part, else the one at its place in the reading order; on the heading, the new
// part's heading has it, so that a keyboard user keeps their place when the model publishes or a
// press rebuilds. A control that comes back disabled (while what it started runs) gets it back
// once enabled; the keyboard waits on `parking` meanwhile.
class KeptFocus {
public:
    // Before `part` goes.
    void leave(QWidget* part);
    // Once the new `part` is in its window.
    void restore(QWidget* part, QWidget* parking);

private:
    bool kept_ = false;
    bool heading_ = false;  // it was on the heading
    QPointer<QWidget> parked_;  // where the keyboard waits for its control to come back
    QString key_;
    std::size_t index_ = 0;
};

// Where the keyboard goes in a part that takes another's place: where `kept` saw it in the old
// part, or, for a new page, where `enter` puts it.
enum class Focus { kept, enter };

// `next` takes the place of `old` in `layout` (while there is none: before the layout's last item,
// its stretch, or alone in an empty layout) and the keyboard moves into it as `focus` says; only then does the old part go:
// hidden first, it would hand the keyboard to whatever follows it, and a screen reader would say
// that.
void swap(QBoxLayout& layout, QWidget* old, QWidget* next, KeptFocus& kept, QWidget* parking,
          Focus focus = Focus::kept);
// A page opens (a window shows it, or it replaced another): the keyboard goes to its heading, else
// to its first control, so that a screen reader says where the user is.
void enter(QWidget* page);
// The controls inside `part` that Tab reaches, in the order it visits them.
std::vector<QAbstractButton*> controls(QWidget* part);
// What assistive technologies call a control: its accessible name, else its text.
QString name(const QAbstractButton& control);

// A vertical scroll area without frame, bars or background of its own; the keyboard passes
// through it to the controls inside, and whatever takes the keyboard inside it is scrolled into
// view, however it came there.
QScrollArea* scrollArea(QWidget* parent);
// The ember-and-violet glow across the top: centred a tenth of `frameHeight` above the top.
void paintTopGlow(QPainter& painter, qreal width, qreal frameHeight, qreal radius);
// `redraw` each time the model publishes, for as long as `page` lives.
void redrawOnPublish(PanelContext& context, QObject* page, std::function<void()> redraw);
// A permission row: a check mark once granted, a picture named "<title>: allowed", else a pill
// (`allow`) that asks for it.
QWidget* grantRow(PanelContext& context, const QString& icon, const QString& title, const QString& detail,
                  bool granted, const QString& allow, const std::string& key);

}  // namespace Page
