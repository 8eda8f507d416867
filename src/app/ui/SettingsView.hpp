#pragma once
#include "app/ui/GrantRow.hpp"
#include "app/ui/Page.hpp"
#include "app/ui/PanelContext.hpp"

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class Group;
class QScrollArea;
class Row;

// The settings page: connection facts, summaries, the capture permissions, the log rescans
// and the version, under a header with a back arrow. Built as it opens; what the model changes
// changes in place, so that the keyboard stays where it is and a screen reader, which says again
// a control that takes the keyboard, says nothing twice.
class SettingsView final : public QWidget {
public:
    SettingsView(PanelContext& context, std::function<void()> dismiss, QWidget* parent = nullptr);
    QWidget* backButton() const { return back_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void redraw();
    QWidget* groups();
    // A rescan pressed on the row titled `row`, unless one runs.
    void rescan(int days, const QString& row);

    PanelContext& context_;
    QWidget* back_;
    QScrollArea* scroll_;
    Row* iPhone_ = nullptr;
    Group* capture_ = nullptr;
    std::vector<GrantRow> grants_;
    Row* rescan_ = nullptr;
    QString pressed_;  // the row that started the rescan that runs, which its end names
    Page::RedrawLater later_{this, [this] { redraw(); }};
};
