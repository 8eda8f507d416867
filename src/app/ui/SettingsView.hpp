#pragma once
#include "app/ui/Page.hpp"
#include "app/ui/PanelContext.hpp"

#include <QWidget>

#include <functional>
#include <string>

class QScrollArea;

// The settings page: connection facts, summaries, the capture permissions, the log rescans
// and the version, under a header with a back arrow.
class SettingsView final : public QWidget {
public:
    SettingsView(PanelContext& context, std::function<void()> dismiss, QWidget* parent = nullptr);
    QWidget* backButton() const { return back_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void redraw();

    PanelContext& context_;
    QWidget* back_;
    QScrollArea* scroll_;
    Page::RedrawLater later_{this, [this] { redraw(); }};
    std::string shown_;  // what the page was built from
};
