#pragma once
#include "app/ui/PanelContext.hpp"
#include "core/daemon/Permissions.hpp"

#include <QString>

#include <string>

class QWidget;
class Row;

// A permission row that follows its permission in place: while it is not granted, a pill that
// asks for it; once granted, a check mark, a picture named "<title>: allowed" that keeps the
// keyboard where its pill had it (Tab passes it by). A grant seen while the page shows is said,
// unless the keyboard went to the mark, which says it then; a grant taken away is said
// ("<title>: not allowed") as the pill comes back.
class GrantRow {
public:
    struct Fields {
        QString icon, title, detail;
        QString allow;  // the pill's text
        std::string key;  // what the core is asked for
        bool Permissions::Grants::*granted;
    };

    GrantRow(PanelContext& context, Fields fields, const Permissions::Grants& grants);
    Row* row() const { return row_; }
    void show(const Permissions::Grants& grants);

private:
    QWidget* control(bool granted) const;

    PanelContext& context_;
    Fields fields_;
    bool granted_;
    Row* row_;
};
