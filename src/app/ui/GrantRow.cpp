#include "app/ui/GrantRow.hpp"

#include "app/ui/AccessibleApplication.hpp"
#include "app/ui/Ink.hpp"
#include "app/ui/Notice.hpp"
#include "app/ui/Pill.hpp"
#include "app/ui/Row.hpp"
#include "app/ui/Symbol.hpp"
#include "core/panel/Model.hpp"

GrantRow::GrantRow(PanelContext& context, Fields fields, const Permissions::Grants& grants)
    : context_(context), fields_(std::move(fields)), granted_(grants.*fields_.granted),
      row_(new Row({fields_.icon, fields_.title, fields_.detail, {}, false, control(granted_), {}})) {}

void GrantRow::show(const Permissions::Grants& grants) {
    const bool granted = grants.*fields_.granted;
    if (granted == granted_) return;
    granted_ = granted;
    QWidget* next = control(granted);
    row_->setTrailing(next);
    // A loss is said even where the keyboard went to the pill, whose name does not say it.
    if (!granted) Notice::say(*row_, fields_.title + ": not allowed", context_.main);
    else if (!next->hasFocus()) Notice::say(*row_, next->accessibleName(), context_.main);
}

QWidget* GrantRow::control(bool granted) const {
    QWidget* control;
    if (granted) {
        control = new SymbolView("checkmark.circle.fill", 16, Ink::live());
        AccessibleApplication::present(*control, QAccessible::Graphic, fields_.title + ": allowed");
        control->setFocusPolicy(Qt::ClickFocus);
    } else {
        auto* pill = new Pill(fields_.allow, 12, QMargins(10, 4, 10, 4), Pill::Look::outlined);
        QObject::connect(pill, &Pill::clicked, [&context = context_, key = fields_.key] {
            context.model.core().requestPermission(key);
        });
        control = pill;
    }
    control->setObjectName(QString::fromStdString("allow " + fields_.key));
    return control;
}
