#include "app/ui/TabOrder.hpp"

#include <QWidget>

#include <vector>

namespace TabOrder {

namespace {

// Qt orders only widgets that take the keyboard in some way; the others, which a choice or a state
// may make take it later, are made to for the moment.
void putAfter(QWidget& first, QWidget& second) {
    const Qt::FocusPolicy policies[] = {first.focusPolicy(), second.focusPolicy()};
    for (QWidget* each : {&first, &second})
        if (each->focusPolicy() == Qt::NoFocus) each->setFocusPolicy(Qt::ClickFocus);
    QWidget::setTabOrder(&first, &second);
    first.setFocusPolicy(policies[0]);
    second.setFocusPolicy(policies[1]);
}

}  // namespace

// Every widget of `next` moves, in its order, so that its own order stays whole.
void takePlace(QWidget& old, QWidget& next) {
    std::vector<QWidget*> moved{&next};
    for (QWidget* each = next.nextInFocusChain(); each && each != &next; each = each->nextInFocusChain())
        if (next.isAncestorOf(each)) moved.push_back(each);
    QWidget* after = &old;
    for (QWidget* each : moved) {
        putAfter(*after, *each);
        after = each;
    }
}

}  // namespace TabOrder
