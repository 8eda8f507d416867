#pragma once
#include "app/ui/Page.hpp"
#include "app/ui/PanelContext.hpp"
#include "core/daemon/Permissions.hpp"

#include <QWidget>

#include <functional>
#include <optional>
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
    // What the page shows: it is built again only when it changed.
    struct Shown {
        bool paired;
        Permissions::Grants grants;
        bool busy;
        std::string sync, captureStatus;
        bool operator==(const Shown&) const = default;
    };

    void redraw();

    PanelContext& context_;
    QWidget* back_;
    QScrollArea* scroll_;
    Page::RedrawLater later_{this, [this] { redraw(); }};
    Page::KeptFocus kept_;
    std::optional<Shown> shown_;
};
