#pragma once
#include "app/ui/PanelContext.hpp"

#include <QString>
#include <QWidget>

#include <functional>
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

// The object name of a page's forward button (the footer's, which moves on): where the keyboard
// goes when what it was on went.
inline constexpr char forward[] = "next";

// Where the keyboard is inside a part of a page that is built anew: the same control (by its
// object name when it has one, a place whose text changes, or which another control takes once
// its press is done; else by name and description) has it again in the new part. A control whose
// press undoes or ends something (Button::destructive) takes it only from itself, never from
// another at its place. When nothing takes the place of what it was on, it goes to the page's
// forward button (named `forward`), else to the page's heading, so that no key there undoes what the user just did
// and a screen reader says where the user is. On the heading, the new part's heading has it.
class KeptFocus {
public:
    // Before `part` goes.
    void leave(QWidget* part);
    // Once the new `part` is in its window, on `page`.
    void restore(QWidget* part, QWidget* page);

private:
    bool kept_ = false;
    bool heading_ = false;  // it was on the heading
    QString key_;
    QString name_;
};

// Where the keyboard goes in a part that takes another's place: where `kept` saw it in the old
// part, or, for a new page, where `enter` puts it.
enum class Focus { kept, enter };

// `next` takes the place of `old` in `layout` on `page`, and in the Tab order (while there is no
// `old`, it goes before the layout's last item, its stretch, or alone in an empty layout), and the
// keyboard moves into it as `focus` says; only then does the old part go: hidden first, it would
// hand the keyboard to whatever follows it, and a screen reader would say that.
void swap(QBoxLayout& layout, QWidget* old, QWidget* next, KeptFocus& kept, QWidget* page,
          Focus focus = Focus::kept);
// A page opens (a window shows it, or it replaced another): the keyboard goes to its heading, else
// to its first control, so that a screen reader says where the user is.
void enter(QWidget* page);
// The controls inside `part` that Tab reaches, in the order it visits them.
std::vector<QAbstractButton*> controls(QWidget* part);
// What assistive technologies call a widget: its accessible name, else a control's text.
QString name(const QWidget& widget);

// A vertical scroll area without frame, bars or background of its own; the keyboard passes
// through it to the controls inside, and whatever takes the keyboard inside it is scrolled into
// view, however it came there; when the keyboard goes to a control of its window above it (a
// header's back arrow, a heading), it shows its top: a screen reader's review reads what shows,
// and so reads the page from its start again.
QScrollArea* scrollArea(QWidget* parent);
// The ember-and-violet glow across the top: centred a tenth of `frameHeight` above the top.
void paintTopGlow(QPainter& painter, qreal width, qreal frameHeight, qreal radius);
// `redraw` each time the model publishes, for as long as `page` lives.
void redrawOnPublish(PanelContext& context, QObject* page, std::function<void()> redraw);

}  // namespace Page
